#include "log/redaction.h"

#include <QJsonDocument>
#include <QSet>

namespace app::redaction {
namespace {

const QSet<QString>& sensitiveKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("password"),      QStringLiteral("passwd"),        QStringLiteral("repasswd"),
        QStringLiteral("pwd"),           QStringLiteral("oldpwd"),        QStringLiteral("repwd"),
        QStringLiteral("old_password"),  QStringLiteral("new_password"),  QStringLiteral("token"),
        QStringLiteral("access_token"),  QStringLiteral("refresh_token"), QStringLiteral("auth_data"),
        QStringLiteral("authorization"), QStringLiteral("cookie"),        QStringLiteral("set-cookie"),
        QStringLiteral("secret"),        QStringLiteral("key"),           QStringLiteral("api_key"),
        QStringLiteral("apikey"),        QStringLiteral("uuid"),          QStringLiteral("subscribe_url"),
        QStringLiteral("link"),          QStringLiteral("clash"),         QStringLiteral("surge"),
        QStringLiteral("user_email"),    QStringLiteral("user_nickname"),
    };
    return keys;
}

}  // namespace

bool isSensitiveKey(QStringView key)
{
    return sensitiveKeys().contains(key.toString().toLower());
}

bool isSensitiveKey(const std::string& key)
{
    return isSensitiveKey(QString::fromStdString(key));
}

nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value)
{
    if (value.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isSensitiveKey(it.key()) ? nlohmann::ordered_json(kRedacted) : redactJson(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : value)
            out.push_back(redactJson(item));
        return out;
    }
    return value;
}

QVariant redactVariant(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), isSensitiveKey(it.key()) ? QVariant(QString::fromLatin1(kRedacted)) : redactVariant(it.value()));
        return out;
    }
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantHash out;
        const QVariantHash map = value.toHash();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), isSensitiveKey(it.key()) ? QVariant(QString::fromLatin1(kRedacted)) : redactVariant(it.value()));
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QVariantList out;
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            out << redactVariant(item);
        return out;
    }
    return value;
}

QString forLog(const std::optional<nlohmann::ordered_json>& value)
{
    if (!value || value->is_null())
        return QStringLiteral("null");
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(redactJson(*value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString bodyForLog(const QString& body, int maxChars)
{
    QString text = body;
    const QString trimmed = body.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        const auto parsed = nlohmann::ordered_json::parse(trimmed.toStdString(), nullptr, false);
        if (!parsed.is_discarded())
            text = QString::fromStdString(redactJson(parsed).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    if (maxChars > 0 && text.size() > maxChars)
        text = text.left(maxChars) + QStringLiteral("...");
    return text;
}

QString pairsForLog(const QList<QPair<QString, QString>>& pairs)
{
    QStringList parts;
    for (const auto& [key, value] : pairs)
        parts << key + QStringLiteral(": ") + (isSensitiveKey(key) ? QString::fromLatin1(kRedacted) : value);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString mapForLog(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QString shown;
        if (isSensitiveKey(it.key())) {
            shown = QString::fromLatin1(kRedacted);
        } else {
            const QVariant v = redactVariant(it.value());
            if (v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList)
                shown = QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
            else
                shown = v.toString();
        }
        parts << it.key() + QStringLiteral(": ") + shown;
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString cookieForLog(const QString& cookie)
{
    return cookie.isEmpty() ? QStringLiteral("null") : QString::fromLatin1(kRedacted);
}

QString urlForLog(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QString::fromLatin1(kRedacted);
    return url.scheme() + QStringLiteral("://") + url.host();
}

}  // namespace app::redaction
