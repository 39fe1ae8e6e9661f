/*
 * Reads and writes the "preProxy" section. A node arrives either as a JSON object or as one line
 * of flow-map text; fromText turns the text into an object and passes it to
 * PreProxyNode::fromJson, so both forms share the same defaults and checks. Errors in the section
 * itself are raised, while errors inside a node cost only that node. Keys without a field of their
 * own travel through `extra` and are written back.
 */
#include "config/pre_proxy_config.h"

#include <QRegularExpression>

#include <limits>

namespace app {
namespace {

// Gives a bare flow-map value its JSON type, trying boolean, integer and quoted text in turn, with
// plain text as the last resort. The quotes matter: 12345 becomes a number, "12345" stays a text.
Json flowValue(const QString& value)
{
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(value).hasMatch()) {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // Digits beyond the range of qint64 do not convert and go on as text.
        if (ok)
            return number;
    }
    // The length check keeps a single quote character, which both starts and ends with itself,
    // from counting as a quoted text.
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
        return ConfigJson::toStd(value.mid(1, value.size() - 2));
    }
    return ConfigJson::toStd(value);
}

}  // namespace

const QStringList& PreProxyNode::knownKeys()
{
    // Apart from "dialer-proxy" these are the keys that fromJson reads into fields. That one is
    // listed without being read, which is how it gets dropped instead of landing in `extra`.
    static const QStringList keys = {
        QStringLiteral("name"),   QStringLiteral("type"),     QStringLiteral("server"),
        QStringLiteral("port"),   QStringLiteral("cipher"),   QStringLiteral("password"),
        QStringLiteral("uuid"),   QStringLiteral("udp"),      QStringLiteral("dialer-proxy"),
    };
    return keys;
}

PreProxyNode PreProxyNode::fromJson(const Json& object)
{
    PreProxyNode node;
    node.name = ConfigJson::text(object, "name", QString(), "preProxy.node.name");
    node.type = ConfigJson::text(object, "type", QStringLiteral("ss"), "preProxy.node.type");
    node.server = ConfigJson::text(object, "server", QString(), "preProxy.node.server");
    if (const auto port = ConfigJson::optInteger(object, "port", "preProxy.node.port")) {
        // Checked before the cast, which could otherwise turn 4294967739 into a plausible 443.
        // Zero and negative ports pass here and are sorted out by isUsable.
        if (*port < std::numeric_limits<int>::min() || *port > std::numeric_limits<int>::max())
            ConfigJson::fail("preProxy.node.port", "an integer in range");
        node.port = static_cast<int>(*port);
    }
    node.cipher = ConfigJson::optText(object, "cipher", "preProxy.node.cipher");
    node.password = ConfigJson::optText(object, "password", "preProxy.node.password");
    node.uuid = ConfigJson::optText(object, "uuid", "preProxy.node.uuid");
    node.udp = ConfigJson::boolean(object, "udp", true, "preProxy.node.udp");
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!knownKeys().contains(ConfigJson::toQString(it.key())))
            node.extra[it.key()] = it.value();
    }
    return node;
}

std::optional<PreProxyNode> PreProxyNode::fromText(const QString& text)
{
    try {
        QString body = text.trimmed();
        // Each brace is optional, so the bare "server: h, port: 443" is read as well.
        if (body.startsWith(QLatin1Char('{')))
            body.remove(0, 1);
        if (body.endsWith(QLatin1Char('}')))
            body.chop(1);
        Json object = Json::object();
        const QStringList pieces = body.split(QLatin1Char(','));
        for (const QString& piece : pieces) {
            // Only the first colon separates, so "server: ::1" gives the key "server" and the
            // value "::1". A piece without a colon is skipped.
            const qsizetype colon = piece.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QString key = piece.left(colon).trimmed();
            const QString value = piece.mid(colon + 1).trimmed();
            // When a key is repeated, the last value wins.
            object[ConfigJson::toStd(key)] = flowValue(value);
        }
        return fromJson(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Json PreProxyNode::toJson() const
{
    Json out = Json::object();
    out["name"] = ConfigJson::toStd(name);
    out["type"] = ConfigJson::toStd(type);
    out["server"] = ConfigJson::toStd(server);
    out["port"] = port;
    out["udp"] = udp;
    // fromJson keeps the known keys out of `extra`, so for a node it has read this loop replaces
    // none of the fields written above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out[it.key()] = it.value();
    // The optional texts are written only when present, so an absent one does not come back as an
    // empty text.
    if (cipher)
        out["cipher"] = ConfigJson::toStd(*cipher);
    if (password)
        out["password"] = ConfigJson::toStd(*password);
    if (uuid)
        out["uuid"] = ConfigJson::toStd(*uuid);
    return out;
}

PreProxyConfig PreProxyConfig::fromJson(const Json& value)
{
    PreProxyConfig config;
    if (value.is_null())
        return config;
    if (!value.is_object())
        ConfigJson::fail("preProxy", "an object");
    config.enabled = ConfigJson::boolean(value, "enabled", false, "preProxy.enabled");
    config.forced = ConfigJson::boolean(value, "forced", false, "preProxy.forced");
    config.nodes = readNodes(ConfigJson::member(value, "nodes"));
    return config;
}

QList<PreProxyNode> PreProxyConfig::readNodes(const Json& value)
{
    QList<PreProxyNode> nodes;
    if (!value.is_array())
        return nodes;
    for (const Json& element : value) {
        // A fresh optional for each element: one that is neither object nor text leaves it empty
        // and is dropped below.
        std::optional<PreProxyNode> node;
        try {
            if (element.is_object())
                node = PreProxyNode::fromJson(element);
            else if (element.is_string())
                node = PreProxyNode::fromText(ConfigJson::toQString(element.get_ref<const std::string&>()));
        } catch (const std::exception&) {
            node.reset();
        }
        // Parsing alone is not enough, since an empty text also gives a node, with no server and
        // port 0. Of {"server": "h", "port": 0} and "{server: h, port: 443}" only the second is
        // kept.
        if (node && node->isUsable())
            nodes.append(*node);
    }
    return nodes;
}

Json PreProxyConfig::toJson() const
{
    Json out = Json::object();
    out["enabled"] = enabled;
    out["forced"] = forced;
    Json list = Json::array();
    for (const PreProxyNode& node : nodes)
        list.push_back(node.toJson());
    out["nodes"] = std::move(list);
    return out;
}

}  // namespace app
