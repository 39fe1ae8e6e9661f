// Share links: one parser per scheme. A link carries credentials, so no log line here ever holds
// a link or a part of one; failures name the scheme and the reason, the list loop the line number.
#include "proxy/subscription_service.h"

#include "log/log.h"
#include "proxy/clash_config_service.h"
#include "proxy/subscription_codec.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// A link that cannot be read; the message never quotes the link.
class LinkError : public std::exception
{
public:
    explicit LinkError(QString message)
        : _message(std::move(message))
        , _utf8(_message.toStdString())
    {
    }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

QString defaultName(int n)
{
    return QStringLiteral("节点") + QString::number(n + 1);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

// A decimal port: digits only and at most 65535; none otherwise.
std::optional<int> readPort(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > 65535)
        return std::nullopt;
    return value;
}

// The name in a link's fragment: percent escapes decoded as UTF-8, "+" kept; the default name
// when the fragment is absent or empty.
QString nameFromFragment(QStringView fragment, int n)
{
    if (fragment.isEmpty())
        return defaultName(n);
    std::optional<QString> name = subscription_codec::percentDecode(fragment, false);
    if (!name)
        throw LinkError(QStringLiteral("名称的百分号编码无效"));
    return name->isEmpty() ? defaultName(n) : *name;
}

// User information with its percent escapes decoded; kept verbatim when they are malformed.
QString decodeUserInfo(QStringView userInfo)
{
    std::optional<QString> decoded = subscription_codec::percentDecode(userInfo, false);
    return decoded ? *decoded : userInfo.toString();
}

// The parts of a URI-form link (RFC 3986 generic syntax) that the parsers read.
struct LinkUri
{
    QString userInfo;  // raw, not decoded
    QString host;      // lower-cased, IPv6 without brackets
    int port = 0;      // 0 without an explicit port
    QHash<QString, QString> query;  // form-decoded; the last of repeated keys wins
    QString fragment;  // raw
};

bool isHostChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x80)
        return true;
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    switch (u) {
    case u'-': case u'.': case u'_': case u'~': case u'%': case u'!': case u'$': case u'&':
    case u'\'': case u'(': case u')': case u'*': case u'+': case u',': case u';': case u'=':
        return true;
    default:
        return false;
    }
}

QString formDecode(QStringView text)
{
    std::optional<QString> decoded = subscription_codec::percentDecode(text, true);
    if (decoded)
        return *decoded;
    // A malformed escape stays as written; only "+" is turned into a blank.
    QString kept = text.toString();
    kept.replace(u'+', u' ');
    return kept;
}

LinkUri parseLinkUri(QStringView line)
{
    const qsizetype schemeEnd = line.indexOf(u"://");
    if (schemeEnd <= 0)
        throw LinkError(QStringLiteral("缺少协议头"));
    LinkUri uri;
    QStringView rest = line.mid(schemeEnd + 3);

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        uri.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
    }
    const qsizetype authorityEnd = [&] {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == u'/' || rest[i] == u'?')
                return i;
        }
        return rest.size();
    }();
    QStringView authority = rest.left(authorityEnd);
    QStringView afterAuthority = rest.mid(authorityEnd);
    const qsizetype question = afterAuthority.indexOf(u'?');
    if (question >= 0) {
        const QStringView query = afterAuthority.mid(question + 1);
        for (QStringView pair : query.split(u'&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf(u'=');
            const QString key = formDecode(eq < 0 ? pair : pair.left(eq));
            uri.query.insert(key, eq < 0 ? QString() : formDecode(pair.mid(eq + 1)));
        }
    }

    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        uri.userInfo = authority.left(at).toString();
        authority = authority.mid(at + 1);
    }

    QStringView host;
    QStringView portText;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            throw LinkError(QStringLiteral("IPv6 地址缺少 \"]\""));
        host = authority.mid(1, close - 1);
        for (const QChar c : host) {
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' || c == u'.'
                  || c == u'%'))
                throw LinkError(QStringLiteral("IPv6 地址无效"));
        }
        if (!host.contains(u':'))
            throw LinkError(QStringLiteral("IPv6 地址无效"));
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                throw LinkError(QStringLiteral("地址格式无效"));
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0)
            portText = authority.mid(colon + 1);
        for (const QChar c : host) {
            if (!isHostChar(c))
                throw LinkError(QStringLiteral("主机名含有无效字符"));
        }
    }
    if (!portText.isEmpty()) {
        const std::optional<int> port = readPort(portText);
        if (!port)
            throw LinkError(QStringLiteral("端口无效"));
        uri.port = *port;
    }
    uri.host = host.toString().toLower();
    if (uri.host.contains(u'%') && !authority.startsWith(u'[')) {
        if (std::optional<QString> decoded = subscription_codec::percentDecode(uri.host))
            uri.host = *decoded;
    }
    return uri;
}

// Query access with the "else" defaults of the link tables.
struct Query
{
    const QHash<QString, QString>& values;

    bool has(const QString& key) const { return values.contains(key); }
    QString get(const QString& key, const QString& fallback = QString()) const
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? fallback : *it;
    }
    // A flag is true only for the exact value "1".
    bool flag(const QString& key) const { return get(key) == u"1"; }
    void copyIfPresent(Json& params, const char* jsonKey, const QString& key) const
    {
        const auto it = values.constFind(key);
        if (it != values.constEnd())
            params[jsonKey] = s(*it);
    }
};

template <typename Build>
std::optional<ProxyNode> guarded(const char* failureText, Build build)
{
    try {
        return build();
    } catch (const LinkError& error) {
        appLog(QString::fromUtf8(failureText) + error.message());
    } catch (const std::exception& error) {
        appLog(QString::fromUtf8(failureText) + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

// The credentials "method:password" of an ss link: percent escapes decoded in each part.
std::optional<std::pair<QString, QString>> splitSsCredentials(const QString& credentials, bool decode)
{
    QString text = credentials;
    if (decode && !text.contains(u':'))
        text = decodeUserInfo(text);
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QString method = text.left(colon);
    QString password = text.mid(colon + 1);
    if (decode) {
        method = decodeUserInfo(method);
        password = decodeUserInfo(password);
    }
    return std::make_pair(method, password);
}

// A plugin name or option for the log: printable characters only, cut short.
QString shownPluginText(QStringView text)
{
    QString shown;
    for (const QChar c : text.left(40)) {
        if (c.isPrint())
            shown += c;
    }
    return shown;
}

// The "plugin" parameter of an ss link ("obfs-local;obfs=http;obfs-host=example.com", already
// form-decoded) as the options of the ss entry. The core has the obfs plugin built in; a node that
// needs another plugin cannot connect without it, so it is refused with the plugin's name.
void readSsPlugin(const QString& plugin, Json& params)
{
    const QStringList parts = plugin.split(u';');
    const QString name = parts.value(0).trimmed();
    if (name.isEmpty())
        return;
    if (name != u"obfs-local" && name != u"simple-obfs")
        throw LinkError(QStringLiteral("不支持的插件: %1").arg(shownPluginText(name)));
    QString mode;
    std::optional<QString> host;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& option = parts[i];
        const qsizetype eq = option.indexOf(u'=');
        const QString key = (eq < 0 ? option : option.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : option.mid(eq + 1).trimmed();
        if (key == u"obfs")
            mode = value;
        else if (key == u"obfs-host")
            host = value;
    }
    if (mode != u"http" && mode != u"tls")
        throw LinkError(QStringLiteral("插件 %1 的 obfs 模式无效: %2").arg(name, shownPluginText(mode)));
    params["plugin"] = "obfs";
    params["obfs-mode"] = s(mode);
    if (host)
        params["obfs-host"] = s(*host);
}

// The query of an ss address ("host:port/?plugin=..." or "host:port?plugin=..."): read into the
// node's options and cut off, together with the path before it, so that the port can be read.
void takeSsQuery(QString& address, Json& params)
{
    const qsizetype question = address.indexOf(u'?');
    if (question >= 0) {
        const QStringView query = QStringView(address).mid(question + 1);
        for (QStringView pair : query.split(u'&')) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq < 0 || formDecode(pair.left(eq)) != u"plugin")
                continue;
            readSsPlugin(formDecode(pair.mid(eq + 1)), params);
        }
        address.truncate(question);
    }
    if (address.endsWith(u'/'))
        address.chop(1);
}

// A JSON member that must be a text when present; null counts as absent.
std::optional<QString> jsonText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw LinkError(QStringLiteral("字段 %1 不是文本").arg(QString::fromLatin1(key)));
    return QString::fromStdString(it->get<std::string>());
}

// A transport member of a VMess object: a non-empty text, else none. Other kinds are ignored.
QString jsonOption(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

}  // namespace

std::optional<ProxyNode> SubscriptionService::parseSsLink(const QString& line, int n)
{
    return guarded("解析 SS 链接失败: ", [&]() -> std::optional<ProxyNode> {
        QString rest = line.mid(5);
        QString name = defaultName(n);
        const qsizetype hash = rest.indexOf(u'#');
        if (hash >= 0) {
            name = nameFromFragment(QStringView(rest).mid(hash + 1), n);
            rest = rest.left(hash);
        }
        QString method;
        QString password;
        QString address;
        Json params = Json::object();
        const qsizetype at = rest.indexOf(u'@');
        if (at < 0) {
            // The plugin query of the whole-Base64 form follows the encoded part.
            if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
                QString query = rest.mid(question);
                takeSsQuery(query, params);
                rest.truncate(question);
                if (rest.endsWith(u'/'))
                    rest.chop(1);
            }
            const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Padded(rest);
            if (!bytes)
                throw LinkError(QStringLiteral("Base64 内容无效"));
            const std::optional<QString> decoded = subscription_codec::decodeUtf8(*bytes);
            if (!decoded)
                throw LinkError(QStringLiteral("内容不是有效的 UTF-8"));
            const qsizetype decodedAt = decoded->indexOf(u'@');
            if (decodedAt < 0)
                return std::nullopt;
            const auto credentials = splitSsCredentials(decoded->left(decodedAt), false);
            if (!credentials)
                return std::nullopt;
            std::tie(method, password) = *credentials;
            address = decoded->mid(decodedAt + 1);
        } else {
            const QString userInfo = rest.left(at);
            address = rest.mid(at + 1);
            std::optional<QString> decoded;
            if (const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Padded(userInfo))
                decoded = subscription_codec::decodeUtf8(*bytes);
            const auto credentials = decoded ? splitSsCredentials(*decoded, false)
                                             : splitSsCredentials(userInfo, true);
            if (!credentials)
                return std::nullopt;
            std::tie(method, password) = *credentials;
        }
        takeSsQuery(address, params);
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon < 0)
            return std::nullopt;
        QString server = address.left(colon);
        if (server.size() >= 2 && server.startsWith(u'[') && server.endsWith(u']'))
            server = server.mid(1, server.size() - 2);  // an IPv6 literal, as the core wants it
        const int port = readPort(QStringView(address).mid(colon + 1)).value_or(0);
        return ProxyNode(QString::number(n), name, QStringLiteral("ss"), server, port, password, method,
                         std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseVmessLink(const QString& line, int n)
{
    return guarded("解析 VMess 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Padded(QStringView(line).mid(8));
        if (!bytes)
            throw LinkError(QStringLiteral("Base64 内容无效"));
        const std::optional<QString> text = subscription_codec::decodeUtf8(*bytes);
        if (!text)
            throw LinkError(QStringLiteral("内容不是有效的 UTF-8"));
        const Json object = Json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
        if (object.is_discarded())
            throw LinkError(QStringLiteral("内容不是有效的 JSON"));
        if (!object.is_object())
            throw LinkError(QStringLiteral("内容不是 JSON 对象"));

        QString name = jsonText(object, "ps").value_or(QString());
        if (name.isEmpty())
            name = defaultName(n);
        const QString server = jsonText(object, "add").value_or(QString());
        const QString uuid = jsonText(object, "id").value_or(QString());
        const QString cipher = jsonText(object, "scy").value_or(QStringLiteral("auto"));
        int port = 0;
        if (const auto it = object.find("port"); it != object.end()) {
            if (it->is_number_integer()) {
                const long long value = it->get<long long>();
                port = value >= 0 && value <= 65535 ? static_cast<int>(value) : 0;
            }
            else if (it->is_string())
                port = readPort(QString::fromStdString(it->get<std::string>()).trimmed()).value_or(0);
        }

        Json params = Json::object();
        const auto aid = object.find("aid");
        params["alterId"] = aid == object.end() || aid->is_null() ? Json(0) : *aid;
        const auto net = object.find("net");
        params["network"] = net == object.end() || net->is_null() ? Json("tcp") : *net;

        // Transport and TLS settings, under the keys that the VMess proxy entry reads.
        const QString network = net != object.end() && net->is_string()
            ? QString::fromStdString(net->get<std::string>()).trimmed().toLower()
            : QStringLiteral("tcp");
        const QString host = jsonOption(object, "host");
        const QString path = jsonOption(object, "path");
        const auto tls = object.find("tls");
        if ((tls != object.end() && tls->is_boolean() && tls->get<bool>())
            || jsonOption(object, "tls").compare(u"tls", Qt::CaseInsensitive) == 0)
            params["tls"] = true;
        if (const QString sni = jsonOption(object, "sni"); !sni.isEmpty())
            params["sni"] = s(sni);
        if (network == u"ws") {
            if (!path.isEmpty())
                params["ws-path"] = s(path);
            if (!host.isEmpty())
                params["ws-host"] = s(host);
        } else if (network == u"grpc") {
            if (!path.isEmpty())
                params["grpc-serviceName"] = s(path);
        } else if (network == u"http") {
            if (!path.isEmpty())
                params["http-path"] = s(path);
            if (!host.isEmpty())
                params["http-host"] = s(host);
        } else if (network == u"tcp" && jsonOption(object, "type").compare(u"http", Qt::CaseInsensitive) == 0) {
            params["tcp-header-type"] = "http";
            if (!path.isEmpty())
                params["tcp-header-path"] = s(path);
            if (!host.isEmpty())
                params["tcp-header-host"] = s(host);
        }
        return ProxyNode(QString::number(n), name, QStringLiteral("vmess"), server, port, uuid, cipher,
                         std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseVlessLink(const QString& line, int n)
{
    return guarded("解析 VLESS 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const LinkUri uri = parseLinkUri(line);
        const Query q{uri.query};
        Json params = Json::object();
        params["security"] = s(q.get(QStringLiteral("security")));
        params["sni"] = s(q.get(QStringLiteral("sni")));
        params["fp"] = s(q.get(QStringLiteral("fp"), QStringLiteral("chrome")));
        params["flow"] = s(q.get(QStringLiteral("flow")));
        params["network"] = s(q.get(QStringLiteral("type"), QStringLiteral("tcp")));
        q.copyIfPresent(params, "pbk", QStringLiteral("pbk"));
        q.copyIfPresent(params, "sid", QStringLiteral("sid"));
        q.copyIfPresent(params, "path", QStringLiteral("path"));
        q.copyIfPresent(params, "host", QStringLiteral("host"));
        q.copyIfPresent(params, "serviceName", QStringLiteral("serviceName"));
        params["skip-cert-verify"] = q.flag(QStringLiteral("insecure")) || q.flag(QStringLiteral("allowInsecure"));
        const QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(QString::number(n), name, QStringLiteral("vless"), uri.host, uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseTrojanLink(const QString& line, int n)
{
    return guarded("解析 Trojan 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const LinkUri uri = parseLinkUri(line);
        const Query q{uri.query};
        Json params = Json::object();
        params["sni"] = s(q.get(QStringLiteral("sni"), q.get(QStringLiteral("peer"))));
        params["skip-cert-verify"] = q.flag(QStringLiteral("allowInsecure"));
        params["network"] = s(q.get(QStringLiteral("type"), QStringLiteral("tcp")));
        q.copyIfPresent(params, "path", QStringLiteral("path"));
        q.copyIfPresent(params, "host", QStringLiteral("host"));
        q.copyIfPresent(params, "serviceName", QStringLiteral("serviceName"));
        const QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(QString::number(n), name, QStringLiteral("trojan"), uri.host, uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseHysteria2Link(const QString& line, int n)
{
    return guarded("解析 Hysteria2 链接失败: ", [&]() -> std::optional<ProxyNode> {
        QString text = line;
        if (text.startsWith(u"hy2://"))
            text.replace(0, 6, QStringLiteral("hysteria2://"));
        const LinkUri uri = parseLinkUri(text);
        const Query q{uri.query};
        Json params = Json::object();
        params["sni"] = s(q.get(QStringLiteral("sni")));
        params["skip-cert-verify"] = q.flag(QStringLiteral("insecure"));
        q.copyIfPresent(params, "obfs", QStringLiteral("obfs"));
        q.copyIfPresent(params, "obfs-password", QStringLiteral("obfs-password"));
        q.copyIfPresent(params, "mport", QStringLiteral("mport"));
        const QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(QString::number(n), name, QStringLiteral("hysteria2"), uri.host, uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseHysteriaLink(const QString& line, int n)
{
    return guarded("解析 Hysteria 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const LinkUri uri = parseLinkUri(line);
        const Query q{uri.query};
        Json params = Json::object();
        params["protocol"] = s(q.get(QStringLiteral("protocol"), QStringLiteral("udp")));
        params["sni"] = s(q.get(QStringLiteral("peer"), q.get(QStringLiteral("sni"))));
        params["skip-cert-verify"] = q.flag(QStringLiteral("insecure"));
        params["up"] = s(q.get(QStringLiteral("upmbps"), QStringLiteral("50")));
        params["down"] = s(q.get(QStringLiteral("downmbps"), QStringLiteral("100")));
        q.copyIfPresent(params, "obfs", QStringLiteral("obfs"));
        q.copyIfPresent(params, "obfs-password", QStringLiteral("obfsParam"));
        const QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(QString::number(n), name, QStringLiteral("hysteria"), uri.host, uri.port,
                         q.get(QStringLiteral("auth")), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseTuicLink(const QString& line, int n)
{
    return guarded("解析 TUIC 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const LinkUri uri = parseLinkUri(line);
        const Query q{uri.query};
        const QStringList pieces = uri.userInfo.split(u':');
        const QString uuid = decodeUserInfo(pieces.value(0));
        const QString password = pieces.size() > 1 ? decodeUserInfo(pieces[1]) : uuid;
        Json params = Json::object();
        params["password"] = s(password);
        params["sni"] = s(q.get(QStringLiteral("sni")));
        params["skip-cert-verify"] = q.flag(QStringLiteral("allow_insecure")) || q.flag(QStringLiteral("insecure"));
        params["udp_relay_mode"] = s(q.get(QStringLiteral("udp_relay_mode"), QStringLiteral("native")));
        params["congestion_control"] = s(q.get(QStringLiteral("congestion_control"), QStringLiteral("bbr")));
        params["disable_sni"] = q.flag(QStringLiteral("disable_sni"));
        const QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(QString::number(n), name, QStringLiteral("tuic"), uri.host, uri.port, uuid, QString(),
                         std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseAnytlsLink(const QString& line, int n)
{
    return guarded("解析 AnyTLS 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const LinkUri uri = parseLinkUri(line);
        const Query q{uri.query};
        Json params = Json::object();
        params["sni"] = s(q.get(QStringLiteral("sni")));
        params["skip-cert-verify"] = q.flag(QStringLiteral("insecure"));
        const QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(QString::number(n), name, QStringLiteral("anytls"), uri.host, uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

QList<ProxyNode> SubscriptionService::parseSubscription(const QString& text)
{
    if (isClashYaml(text)) {
        appLog(QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"));
        return withUniqueNames(parseClashYaml(text));
    }
    using Parser = std::optional<ProxyNode> (*)(const QString&, int);
    static const struct
    {
        QLatin1StringView prefix;
        Parser parser;
        const char* failureText;
    } schemes[] = {
        {QLatin1StringView("ss://"), &SubscriptionService::parseSsLink, "解析 SS 链接失败: "},
        {QLatin1StringView("vmess://"), &SubscriptionService::parseVmessLink, "解析 VMess 链接失败: "},
        {QLatin1StringView("vless://"), &SubscriptionService::parseVlessLink, "解析 VLESS 链接失败: "},
        {QLatin1StringView("trojan://"), &SubscriptionService::parseTrojanLink, "解析 Trojan 链接失败: "},
        {QLatin1StringView("hysteria2://"), &SubscriptionService::parseHysteria2Link, "解析 Hysteria2 链接失败: "},
        {QLatin1StringView("hy2://"), &SubscriptionService::parseHysteria2Link, "解析 Hysteria2 链接失败: "},
        {QLatin1StringView("hysteria://"), &SubscriptionService::parseHysteriaLink, "解析 Hysteria 链接失败: "},
        {QLatin1StringView("tuic://"), &SubscriptionService::parseTuicLink, "解析 TUIC 链接失败: "},
        {QLatin1StringView("anytls://"), &SubscriptionService::parseAnytlsLink, "解析 AnyTLS 链接失败: "},
    };

    QList<ProxyNode> nodes;
    int lineNumber = 0;
    for (QStringView rawLine : QStringView(text).split(u'\n')) {
        ++lineNumber;
        const QString line = rawLine.trimmed().toString();
        if (line.isEmpty())
            continue;
        try {
            const auto scheme = std::find_if(std::begin(schemes), std::end(schemes),
                                             [&](const auto& s) { return line.startsWith(s.prefix); });
            if (scheme == std::end(schemes)) {
                // A link of a kind the client does not read; other lines are no links at all.
                if (const QString other = linkScheme(line); !other.isEmpty())
                    appLog(QStringLiteral("跳过不支持的链接类型: %1 (第 %2 行)").arg(other.left(16)).arg(lineNumber));
                continue;
            }
            std::optional<ProxyNode> node = scheme->parser(line, static_cast<int>(nodes.size()));
            if (!node)
                continue;
            // The core refuses a whole configuration for one unusable address: such a node is left out.
            QString server = node->server();
            if (const QString problem = checkServerAddress(server, node->port()); !problem.isEmpty()) {
                appLog(QString::fromUtf8(scheme->failureText) + problem);
                continue;
            }
            if (server != node->server())
                node = ProxyNode(node->id(), node->name(), node->type(), server, node->port(), node->uuid(),
                                 node->cipher(), node->additionalParams());
            nodes.append(std::move(*node));
        } catch (const std::exception& error) {
            appLog(QStringLiteral("解析节点失败: 第 %1 行, 错误: %2").arg(lineNumber).arg(QString::fromUtf8(error.what())));
        }
    }
    appLog(QStringLiteral("成功解析 %1 个节点").arg(nodes.size()));
    return withUniqueNames(std::move(nodes));
}

std::unordered_set<std::string> SubscriptionService::reservedNodeNames()
{
    std::unordered_set<std::string> taken;
    for (const std::string& policy : ClashConfigService::builtinPolicies())
        taken.insert(policy);
    for (const char* group : {ClashConfigService::kProductName, ClashConfigService::kPlaceholder, "♻️ 自动选择",
                              ClashConfigService::kPreProxyGroup})
        taken.insert(group);
    return taken;
}

QList<ProxyNode> SubscriptionService::withUniqueNames(QList<ProxyNode> nodes)
{
    // The core's policies and the groups that every configuration has; the groups of a template are
    // known only when the configuration is generated, which checks the names once more and tells
    // which nodes it renamed (ClashConfigService::renamedNodes).
    std::unordered_set<std::string> taken = reservedNodeNames();
    taken.reserve(taken.size() + static_cast<size_t>(nodes.size()));
    for (ProxyNode& node : nodes) {
        const std::string original = node.name().toStdString();
        const std::string name = ClashConfigService::uniqueNodeName(original, taken);
        if (name == original)
            continue;
        const QString renamed = QString::fromStdString(name);
        appLog(QStringLiteral("节点名称与已有名称相同，改为: %1 → %2").arg(node.name(), renamed));
        nlohmann::ordered_json entry = node.clashEntry();
        if (entry.is_object())
            entry["name"] = name;
        node = ProxyNode(node.id(), renamed, node.type(), node.server(), node.port(), node.uuid(), node.cipher(),
                         node.additionalParams(), std::move(entry));
    }
    return nodes;
}

}  // namespace app
