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

nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value);
QVariant redactVariant(const QVariant& value);

// A value as a log text: absent is "null", a string is itself, anything else its redacted JSON.
QString forLog(const std::optional<nlohmann::ordered_json>& value);

// A body text: JSON bodies are redacted and re-serialised; other text is kept. Then cut to maxChars
// (0 = no limit) with "..." appended when cut.
QString bodyForLog(const QString& body, int maxChars = 0);

// Form data or headers as "{key: value, key: value}", sensitive values redacted.
QString pairsForLog(const QList<QPair<QString, QString>>& pairs);
QString mapForLog(const QVariantMap& map);

// A cookie: "null" when there is none, else "[REDACTED]".
QString cookieForLog(const QString& cookie);

// A URL that may carry a token (subscription links, signed URLs): scheme and host only.
QString urlForLog(const QUrl& url);

}  // namespace app::redaction
