#include "support/customer_service_user.h"

#include "ui/date_format.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

QString localDate(qint64 seconds)
{
    return formatUnixDate(seconds, false);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

std::optional<QString> chatwootIdentifierHash(const QString& email, const std::optional<QString>& key)
{
    if (!key || key->isEmpty())
        return std::nullopt;
    const QByteArray mac =
        QMessageAuthenticationCode::hash(email.toUtf8(), key->toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex());
}

QString customerServiceUserName(const User& user)
{
    if (user.username)
        return *user.username;
    const qsizetype at = user.email.indexOf(QLatin1Char('@'));
    return at < 0 ? user.email : user.email.left(at);
}

QString customerServiceBalanceText(const User& user)
{
    if (!user.balance)
        return QStringLiteral("¥0");
    const qint64 cents = *user.balance;
    if (cents % 100 == 0)
        return QStringLiteral("¥") + QString::number(cents / 100);
    return QStringLiteral("¥") + QString::number(double(cents) / 100.0, 'f', 2);
}

QString customerServiceStatusText(const User& user)
{
    if (user.banned)
        return QStringLiteral("封禁");
    if (user.isExpired())
        return QStringLiteral("过期");
    return QStringLiteral("正常");
}

QString customerServiceGbText(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0 / 1024.0, 'f', 2);
}

QString customerServiceTrafficText(const User& user)
{
    return customerServiceGbText(user.usedTransfer()) + QStringLiteral(" GB / ")
           + customerServiceGbText(user.transferEnable) + QStringLiteral(" GB");
}

std::optional<Json> chatwootContactAttributes(const std::optional<User>& user, const QStringList& keys,
                                              const std::optional<QString>& planName)
{
    if (!user || keys.isEmpty())
        return std::nullopt;
    const User& u = *user;
    Json attributes = Json::object();
    for (const QString& key : keys) {
        const std::string name = utf8(key);
        if (key == QLatin1String("Plan")) {
            attributes[name] = utf8(planName.value_or(QStringLiteral("无订阅")));
        } else if (key == QLatin1String("Expires")) {
            if (u.expiredAt && *u.expiredAt != 0)
                attributes[name] = utf8(localDate(*u.expiredAt));
            else if (!u.planId)
                attributes[name] = "未订阅";
        } else if (key == QLatin1String("Traffic")) {
            attributes[name] = utf8(customerServiceTrafficText(u));
        } else if (key == QLatin1String("Traffic_Remaining")) {
            attributes[name] = utf8(customerServiceGbText(u.remainingTraffic()));
        } else if (key == QLatin1String("Traffic_Total")) {
            attributes[name] = utf8(customerServiceGbText(u.transferEnable));
        } else if (key == QLatin1String("Traffic_Percent")) {
            double share = 0;
            if (u.transferEnable >= 1)
                share = std::min(1.0, double(u.usedTransfer()) / double(u.transferEnable));
            attributes[name] = static_cast<int>(share * 100.0);
        } else if (key == QLatin1String("Balance")) {
            attributes[name] = utf8(customerServiceBalanceText(u));
        } else if (key == QLatin1String("Commission")) {
            if (u.commissionBalance)
                attributes[name] = utf8(QStringLiteral("¥") + QString::number(double(*u.commissionBalance) / 100.0, 'f', 2));
        } else if (key == QLatin1String("Email")) {
            attributes[name] = utf8(u.email);
        } else if (key == QLatin1String("User_ID")) {
            if (u.id)
                attributes[name] = *u.id;
        } else if (key == QLatin1String("Register_Date")) {
            if (u.createdAt)
                attributes[name] = utf8(localDate(*u.createdAt));
        } else if (key == QLatin1String("Last_Login")) {
            if (u.lastLoginAt)
                attributes[name] = utf8(localDate(*u.lastLoginAt));
        } else if (key == QLatin1String("Status")) {
            attributes[name] = utf8(customerServiceStatusText(u));
        } else if (key == QLatin1String("Has_Subscription")) {
            attributes[name] = u.planId && *u.planId > 0;
        } else if (key == QLatin1String("Discount")) {
            if (u.discount)
                attributes[name] = *u.discount;
        } else if (key == QLatin1String("Device_Type")) {
            attributes[name] = "Windows";
        } else if (key == QLatin1String("OS")) {
            attributes[name] = "windows";
        } else if (key == QLatin1String("Invite_Code")) {
            if (u.inviteCode)
                attributes[name] = utf8(*u.inviteCode);
        } else if (key == QLatin1String("Telegram_ID")) {
            if (u.telegramId)
                attributes[name] = *u.telegramId;
        }
        // "UUID" is the user's proxy credential and is never sent; other keys are unknown.
    }
    if (attributes.empty())
        return std::nullopt;
    return attributes;
}

Json customServiceUserInfo(const User& user, const std::optional<QString>& planName)
{
    Json info = Json::object();
    info["user_id"] = user.id ? utf8(QString::number(*user.id)) : utf8(user.email);
    info["email"] = utf8(user.email);
    info["user_name"] = utf8(customerServiceUserName(user));
    info["plan_name"] = planName ? Json(utf8(*planName)) : Json(nullptr);
    info["balance"] = utf8(customerServiceBalanceText(user));
    info["expires"] = user.expiredAt && *user.expiredAt != 0 ? utf8(localDate(*user.expiredAt)) : std::string("未订阅");
    info["traffic"] = utf8(customerServiceTrafficText(user));
    info["status"] = utf8(customerServiceStatusText(user));
    return info;
}

QString customServiceBridgeData(const QString& script, bool isDark, const std::optional<User>& user,
                                const std::optional<QString>& planName)
{
    Json data = Json::object();
    data["script_code"] = utf8(script);
    data["is_dark"] = isDark;
    data["user_info"] = user ? customServiceUserInfo(*user, planName) : Json(nullptr);
    const QByteArray bytes = QByteArray::fromStdString(data.dump());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace app
