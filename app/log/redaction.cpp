/*
 * Makes values fit for the log by hiding secrets and shortening bulky text. Structured data is
 * walked recursively and judged by key name, with the value under a sensitive key replaced whole.
 * Free text is searched by pattern for e-mail addresses and data: URLs instead. The functions
 * ending in ForLog build on these to give one printable text for a body, a map, a list of pairs, a
 * cookie or a URL. They share no changing state; the key set and the patterns are built once and
 * only read.
 */
#include "log/redaction.h"

#include "platform/bounded_json.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace app::redaction {
namespace {

const QSet<QString>& sensitiveKeys()
{
    // Entries must be lower case, because isSensitiveKey lowers the key before it looks here. Only
    // whole names match: "Token" is found, "my_token" is not.
    static const QSet<QString> keys = {
        QStringLiteral("password"),      QStringLiteral("passwd"),        QStringLiteral("repasswd"),
        QStringLiteral("pwd"),           QStringLiteral("oldpwd"),        QStringLiteral("repwd"),
        QStringLiteral("old_password"),  QStringLiteral("new_password"),  QStringLiteral("token"),
        QStringLiteral("access_token"),  QStringLiteral("refresh_token"), QStringLiteral("auth_data"),
        QStringLiteral("authorization"), QStringLiteral("cookie"),        QStringLiteral("set-cookie"),
        QStringLiteral("secret"),        QStringLiteral("key"),           QStringLiteral("api_key"),
        QStringLiteral("apikey"),        QStringLiteral("uuid"),          QStringLiteral("subscribe_url"),
        QStringLiteral("link"),          QStringLiteral("clash"),         QStringLiteral("surge"),
        QStringLiteral("user_email"),    QStringLiteral("user_nickname"), QStringLiteral("avatar_url"),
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
    // JSON keys are UTF-8 std::string; converting them lets both JSON and QVariant walks use the
    // same set.
    return isSensitiveKey(QString::fromStdString(key));
}

namespace {

nlohmann::ordered_json redactJsonAt(const nlohmann::ordered_json& value, int depth)
{
    // Scalars are returned before the depth test, so only a container can be replaced for being
    // too deep.
    if (!value.is_object() && !value.is_array())
        return value;
    // Bounds the recursion, so deeply nested input cannot exhaust the stack. The root has depth 0,
    // so containers at depths 0 to kMaxWalkDepth - 1 are walked.
    if (depth >= kMaxWalkDepth)
        return nlohmann::ordered_json(kTooDeep);
    if (value.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        // The key is tested before descending, so an object or array under a sensitive key
        // vanishes as a whole. For {"user":{"token":"a","id":1}} the token is replaced and the id
        // stays.
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isSensitiveKey(it.key()) ? nlohmann::ordered_json(kRedacted)
                                                     : redactJsonAt(it.value(), depth + 1);
        return out;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value)
        out.push_back(redactJsonAt(item, depth + 1));
    return out;
}

QVariant redactVariantAt(const QVariant& value, int depth)
{
    const int type = value.typeId();
    const bool container = type == QMetaType::QVariantMap || type == QMetaType::QVariantHash
        || type == QMetaType::QVariantList || type == QMetaType::QStringList;
    if (container && depth >= kMaxWalkDepth)
        return QString::fromLatin1(kTooDeep);
    if (type == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), isSensitiveKey(it.key()) ? QVariant(QString::fromLatin1(kRedacted))
                                                          : redactVariantAt(it.value(), depth + 1));
        return out;
    }
    if (type == QMetaType::QVariantHash) {
        QVariantHash out;
        const QVariantHash map = value.toHash();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), isSensitiveKey(it.key()) ? QVariant(QString::fromLatin1(kRedacted))
                                                          : redactVariantAt(it.value(), depth + 1));
        return out;
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        // A QStringList also comes back as a QVariantList, which lets mapForLog recognise it and
        // print it as JSON.
        QVariantList out;
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            out << redactVariantAt(item, depth + 1);
        return out;
    }
    return value;
}

}  // namespace

nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value)
{
    return redactJsonAt(value, 0);
}

QVariant redactVariant(const QVariant& value)
{
    return redactVariantAt(value, 0);
}

QString maskEmail(const QString& email)
{
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    // A text without "@" is still shortened: "abc" gives "ab***".
    if (at < 0)
        return email.left(2) + QStringLiteral("***");
    // The cut never passes the "@": "abc@d" gives "ab***@d" and "a@b" gives "a***@b". Taking two
    // characters without the limit would turn the latter into "a@***@b".
    return email.left(qMin<qsizetype>(2, at)) + QStringLiteral("***") + email.mid(at);
}

QString maskEmails(const QString& text)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    // Bounded repetitions: the work per line stays linear whatever the line holds.
    static const QRegularExpression address(
        QStringLiteral(R"([A-Za-z0-9._%+\-]{1,64}@[A-Za-z0-9\-]{1,63}(?:\.[A-Za-z0-9\-]{1,63}){0,8}\.[A-Za-z]{2,24})"));
    QString out;
    qsizetype last = 0;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Text between the previous match and this one is copied unchanged; last marks how far the
        // input has been used.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += maskEmail(match.captured());
        last = match.capturedEnd();
    }
    // A match is never empty, so its end is above 0; last still being 0 means that nothing
    // matched.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// Replaces the payload of each data: URL with its length and keeps the media type and parameters.
// "data:text/plain;base64,AAAA" becomes "data:text/plain;base64,[已省略 4 字符]". Quotes and spaces are
// not payload characters, so the text after a quoted URL survives.
QString maskDataUrls(const QString& text)
{
    if (!text.contains(QLatin1String("data:"), Qt::CaseInsensitive))
        return text;
    // The media type and its parameters, then the payload: base64 or URL-encoded characters.
    static const QRegularExpression dataUrl(
        QStringLiteral(R"(\bdata:([\w!#$&^.+\-]{1,127}/[\w!#$&^.+\-]{1,127})?((?:;[\w!#$&^.+=\-]{1,127}){0,16}),([A-Za-z0-9_+/=%!$&*,;.~\-]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = dataUrl.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += QStringLiteral("data:") + match.captured(1) + match.captured(2)
               + QStringLiteral(",[已省略 %1 字符]").arg(match.capturedLength(3));
        last = match.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString forLog(const std::optional<nlohmann::ordered_json>& value)
{
    if (!value || value->is_null())
        return QStringLiteral("null");
    // A bare string is given without JSON quotes and without redaction, as it has no key to judge
    // it by.
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    // Indent -1 keeps the dump on one line, and the replace handler substitutes invalid UTF-8
    // where the default would throw.
    return QString::fromStdString(redactJson(*value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString bodyForLog(const QString& body, int maxChars)
{
    // Zero or a negative maxChars selects the default limit.
    const int limit = maxChars > 0 ? maxChars : kMaxLoggedBodyChars;
    const QString trimmed = body.trimmed();
    std::optional<nlohmann::ordered_json> parsed;
    // Only a body that starts like an object or array is parsed. Anything else, a lone JSON string
    // included, is logged by its length alone.
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('[')))
        parsed = BoundedJson::tryParse(trimmed);
    if (!parsed)
        return QStringLiteral("(非 JSON 内容，%1 字符，未记录)").arg(body.size());
    QString text = QString::fromStdString(
        redactJson(*parsed).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // The cut comes after redaction: a shortened body would no longer parse, so its keys could not
    // be judged. With a limit of 10, a text of 12 characters becomes its first 10 and "...".
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral("...");
    return text;
}

QString pairsForLog(const QList<QPair<QString, QString>>& pairs)
{
    // Order and repeated keys are kept, as in a header list; a value is judged by its key alone.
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
            // toString gives an empty text for a map or list, so these are printed as compact
            // JSON.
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
    // The log shows only whether a cookie was present, never any part of it.
    return cookie.isEmpty() ? QStringLiteral("null") : QString::fromLatin1(kRedacted);
}

QString urlForLog(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QString::fromLatin1(kRedacted);
    // Only scheme and host remain; user info, port, path and query, where tokens may stand, are
    // dropped.
    return url.scheme() + QStringLiteral("://") + url.host();
}

}  // namespace app::redaction
