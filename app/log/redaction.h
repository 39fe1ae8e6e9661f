#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// The one redaction used by every log path. A value whose key (compared in lower case) is in the
// sensitive set is written as "[REDACTED]" as a whole, however deep it sits in maps and lists.
// Redaction always happens before any truncation, so no part of a secret can leak through a cut.
namespace app::redaction {

inline constexpr const char kRedacted[] = "[REDACTED]";

bool isSensitiveKey(QStringView key);
bool isSensitiveKey(const std::string& key);

// The longest body text that goes into one log line.
inline constexpr int kMaxLoggedBodyChars = 2000;
// How deep the walks below go; a deeper branch is written as "[TOO DEEP]" (parsed input is already
// bounded, this keeps trees built by other means from exhausting the stack).
inline constexpr int kMaxWalkDepth = 128;
inline constexpr const char kTooDeep[] = "[TOO DEEP]";

nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value);
QVariant redactVariant(const QVariant& value);

// An e-mail address as the log shows it: the first two characters of the local part, "***", then
// the domain ("de***@example.com").
QString maskEmail(const QString& email);
// Every e-mail address in a text masked as maskEmail does; the one masking of every log line.
QString maskEmails(const QString& text);

// Every data: URL in a text with its payload left out: "data:image/png;base64,[已省略 157000 字符]".
// A picture's bytes never reach the log.
QString maskDataUrls(const QString& text);

// A value as a log text: absent is "null", a string is itself, anything else its redacted JSON.
QString forLog(const std::optional<nlohmann::ordered_json>& value);

// A body text: a JSON body is redacted, re-serialised and cut to maxChars (0: the default bound) with
// "..." appended when cut. Anything that does not parse as JSON is never shown, only its length.
QString bodyForLog(const QString& body, int maxChars = 0);

// Form data or headers as "{key: value, key: value}", sensitive values redacted.
QString pairsForLog(const QList<QPair<QString, QString>>& pairs);
QString mapForLog(const QVariantMap& map);

// A cookie: "null" when there is none, else "[REDACTED]".
QString cookieForLog(const QString& cookie);

// A URL that may carry a token (subscription links, signed URLs): scheme and host only.
QString urlForLog(const QUrl& url);

}  // namespace app::redaction
