#pragma once

#include "panel/user.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// What customer service is told of the signed-in user. The user's proxy credential (its "uuid") is
// never part of it: the chat server and the custom page see the numeric id.

// HMAC-SHA-256 of the e-mail keyed with the identity-validation key, 64 lower-case hex digits; none
// without a key.
std::optional<QString> chatwootIdentifierHash(const QString& email, const std::optional<QString>& key);

// The user name, or the part of the e-mail before its first "@" (the whole e-mail without one).
QString customerServiceUserName(const User& user);

// "¥12", "¥12.50", "¥0" without a balance.
QString customerServiceBalanceText(const User& user);
// "封禁", "过期" or "正常".
QString customerServiceStatusText(const User& user);
// Bytes as GB with two decimals ("1.50").
QString customerServiceGbText(qint64 bytes);
// "1.50 GB / 100.00 GB".
QString customerServiceTrafficText(const User& user);

// The contact attributes for the configured keys, in their order; keys without a value and unknown
// keys are left out; none without a user, without keys, or when nothing is left.
std::optional<nlohmann::ordered_json> chatwootContactAttributes(const std::optional<User>& user,
                                                                const QStringList& keys,
                                                                const std::optional<QString>& planName);

// The user summary handed to the custom service page.
nlohmann::ordered_json customServiceUserInfo(const User& user, const std::optional<QString>& planName);

// Base64url of the compact JSON {"script_code", "is_dark", "user_info"} (null without a user).
QString customServiceBridgeData(const QString& script, bool isDark, const std::optional<User>& user,
                                const std::optional<QString>& planName);

}  // namespace app
