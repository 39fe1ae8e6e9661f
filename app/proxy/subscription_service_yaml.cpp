// Clash YAML subscription documents. The nodes are found by scanning the text (one-line flow
// entries, then block entries whose dash stands alone on its line); documents in neither form are
// read with the YAML reader. toPlainYaml turns the reader's values into plain JSON-like trees.
#include "proxy/subscription_service.h"

#include "log/log.h"

#include <yaml-cpp/yaml.h>

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace app {
namespace {

using Json = nlohmann::ordered_json;

QString defaultName(int n)
{
    return QStringLiteral("节点") + QString::number(n + 1);
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> needles)
{
    for (const char16_t* needle : needles) {
        if (text.contains(QStringView(needle)))
            return true;
    }
    return false;
}

bool isInlineInfoEntry(const QString& name)
{
    return containsAny(name, {u"剩余流量", u"套餐到期", u"官网"});
}

bool isBlockInfoEntry(const QString& name)
{
    return containsAny(name, {u"剩余流量", u"套餐到期", u"官网", u"过期"});
}

// A decimal integer as the parsers read it; 0 when the text is no such number.
int readInt(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// One pair of matching quotes around a value is removed; in a single-quoted value "''" stands
// for one quote.
QString unquote(const QString& value)
{
    if (value.size() >= 2) {
        if (value.startsWith(u'\'') && value.endsWith(u'\''))
            return value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        if (value.startsWith(u'"') && value.endsWith(u'"'))
            return value.mid(1, value.size() - 2);
    }
    return value;
}

QRegularExpression optimized(const QString& pattern)
{
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

// A key inside the rest of a one-line entry. The key must start an entry of the mapping, so that
// "password:" does not match inside "obfs-password:". Quoted values may hold blanks and commas.
QRegularExpression inlineKey(const char* key, const char* value)
{
    return optimized(QStringLiteral(R"((?:^|[\s,{])%1:\s*(%2))").arg(QLatin1String(key), QLatin1String(value)));
}

const char* const kInlineValue = R"('[^']*'|"[^"]*"|[^\s,}]+)";

std::optional<QString> inlineMatch(const QRegularExpression& expression, const QString& rest)
{
    const QRegularExpressionMatch match = expression.match(rest);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// ---- YAML core schema for plain scalars ----

std::optional<Json> resolveInteger(const std::string& text)
{
    static const QRegularExpression decimal(QStringLiteral(R"(^[-+]?[0-9]+$)"));
    static const QRegularExpression octal(QStringLiteral(R"(^0o[0-7]+$)"));
    static const QRegularExpression hex(QStringLiteral(R"(^0x[0-9a-fA-F]+$)"));
    const QString value = QString::fromStdString(text);
    bool ok = false;
    qlonglong number = 0;
    if (decimal.match(value).hasMatch())
        number = value.toLongLong(&ok, 10);
    else if (octal.match(value).hasMatch())
        number = value.mid(2).toLongLong(&ok, 8);
    else if (hex.match(value).hasMatch())
        number = value.mid(2).toLongLong(&ok, 16);
    else
        return std::nullopt;
    if (!ok)
        return std::nullopt;
    return Json(static_cast<long long>(number));
}

std::optional<Json> resolveReal(const std::string& text)
{
    static const QRegularExpression real(
        QStringLiteral(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)"));
    if (text == ".inf" || text == ".Inf" || text == ".INF" || text == "+.inf" || text == "+.Inf" || text == "+.INF")
        return Json(std::numeric_limits<double>::infinity());
    if (text == "-.inf" || text == "-.Inf" || text == "-.INF")
        return Json(-std::numeric_limits<double>::infinity());
    if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return Json(std::numeric_limits<double>::quiet_NaN());
    const QString value = QString::fromStdString(text);
    if (!real.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return Json(number);
}

Json resolveScalar(const YAML::Node& node)
{
    const std::string& text = node.Scalar();
    const std::string& tag = node.Tag();
    // A quoted or literal scalar, or one tagged !!str, is always text.
    if (tag == "!" || tag == "tag:yaml.org,2002:str")
        return Json(text);
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return Json(nullptr);
    if (text == "true" || text == "True" || text == "TRUE")
        return Json(true);
    if (text == "false" || text == "False" || text == "FALSE")
        return Json(false);
    if (std::optional<Json> integer = resolveInteger(text))
        return *integer;
    if (std::optional<Json> real = resolveReal(text))
        return *real;
    return Json(text);
}

// The text form of a map key: numbers in decimal, booleans "true"/"false".
std::string keyText(const YAML::Node& key)
{
    if (!key.IsDefined() || key.IsNull())
        return "null";
    if (!key.IsScalar())
        return YAML::Dump(key);
    const Json value = resolveScalar(key);
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "null";
    return value.dump();
}

// The proxies section: from the first "proxies:" to the line break before the next "proxy-groups:",
// "rules:" or "rule-providers:" at the start of a line (or the end of the text). None without one.
std::optional<QStringView> proxiesSection(const QString& text)
{
    const qsizetype start = text.indexOf(u"proxies:");
    if (start < 0)
        return std::nullopt;
    qsizetype end = text.size();
    for (const char16_t* next : {u"\nproxy-groups:", u"\nrules:", u"\nrule-providers:"}) {
        const qsizetype at = text.indexOf(QStringView(next), start);
        if (at >= 0 && at < end)
            end = at;
    }
    return QStringView(text).mid(start, end - start);
}

qsizetype indentation(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    return i;
}

QString jsonToText(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace

QList<ProxyNode> SubscriptionService::parseClashYaml(const QString& text)
{
    static const QRegularExpression entry = optimized(QStringLiteral(
        R"(-\s*\{\s*name:\s*['"]?([^'"}\,]+)['"]?\s*,\s*type:\s*(\w+)\s*,\s*server:\s*([^\s,]+)\s*,\s*port:\s*(\d+)\s*,\s*([^}]+)\})"));
    static const QRegularExpression cipherKey = inlineKey("cipher", kInlineValue);
    static const QRegularExpression passwordKey = inlineKey("password", kInlineValue);
    static const QRegularExpression uuidKey = inlineKey("uuid", kInlineValue);
    static const QRegularExpression udpKey = inlineKey("udp", "true|false");
    static const QRegularExpression alterIdKey = inlineKey("alterId", R"(\d+)");
    static const QRegularExpression networkKey = inlineKey("network", kInlineValue);
    static const QRegularExpression tlsKey = inlineKey("tls", "true|false");

    QList<ProxyNode> nodes;
    QRegularExpressionMatchIterator matches = entry.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        try {
            const QString name = match.captured(1).trimmed();
            const QString type = match.captured(2).toLower();
            const QString server = unquote(match.captured(3).trimmed());
            const int port = readInt(match.captured(4));
            const QString rest = match.captured(5);
            if (isInlineInfoEntry(name) || server.isEmpty() || port == 0) {
                appLog(QStringLiteral("跳过无效节点: %1").arg(name));
                continue;
            }
            const QString cipher = unquote(inlineMatch(cipherKey, rest).value_or(QString()));
            const QString password = unquote(inlineMatch(passwordKey, rest).value_or(QString()));
            const QString uuid = unquote(inlineMatch(uuidKey, rest).value_or(QString()));
            Json params = Json::object();
            if (const auto udp = inlineMatch(udpKey, rest))
                params["udp"] = *udp == u"true";
            if (const auto alterId = inlineMatch(alterIdKey, rest))
                params["alterId"] = readInt(*alterId);
            if (const auto network = inlineMatch(networkKey, rest))
                params["network"] = unquote(*network).toStdString();
            if (const auto tls = inlineMatch(tlsKey, rest))
                params["tls"] = *tls == u"true";
            const int n = static_cast<int>(nodes.size());
            nodes.append(ProxyNode(QString::number(n), name.isEmpty() ? defaultName(n) : name, type, server, port,
                                   uuid.isEmpty() ? password : uuid, cipher, std::move(params)));
            appLog(QStringLiteral("成功解析节点: %1 (%2)").arg(nodes.last().name(), type));
        } catch (const std::exception& error) {
            appLog(QStringLiteral("解析 YAML 节点失败: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    if (!nodes.isEmpty()) {
        appLog(QStringLiteral("从 Clash YAML 成功解析 %1 个节点").arg(nodes.size()));
        return nodes;
    }
    appLog(QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析..."));
    nodes = parseClashYamlBlocks(text);
    if (!nodes.isEmpty())
        return nodes;
    nodes = parseClashYamlItems(text);
    if (!nodes.isEmpty())
        return nodes;
    return parseClashYamlProxies(text);
}

QList<ProxyNode> SubscriptionService::parseClashYamlBlocks(const QString& text)
{
    const std::optional<QStringView> section = proxiesSection(text);
    if (!section) {
        appLog(QStringLiteral("未找到 proxies: 标记"));
        return {};
    }
    static const QRegularExpression dashLine = optimized(QStringLiteral(R"(\n\s{2,4}-\s*\n)"));
    const QStringList pieces = section->toString().split(dashLine);
    appLog(QStringLiteral("找到 %1 个节点块").arg(pieces.size() - 1));

    QList<ProxyNode> nodes;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        try {
            if (std::optional<ProxyNode> node = parseProxyBlock(pieces[i], static_cast<int>(nodes.size()))) {
                appLog(QStringLiteral("成功解析多行节点: %1 (%2)").arg(node->name(), node->type()));
                nodes.append(std::move(*node));
            }
        } catch (const std::exception& error) {
            appLog(QStringLiteral("解析多行节点失败: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    appLog(QStringLiteral("从多行 YAML 成功解析 %1 个节点").arg(nodes.size()));
    return nodes;
}

std::optional<ProxyNode> SubscriptionService::parseProxyBlock(const QString& block, int n)
{
    QHash<QString, QString> values;
    for (QStringView line : QStringView(block).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed().toString();
        if (key.isEmpty() || key.startsWith(u'-'))
            break;
        QString value = line.mid(colon + 1).trimmed().toString();
        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
            value = value.mid(1, value.size() - 2);
        else if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        values.insert(key, value);
    }
    const auto value = [&](const char* key) -> std::optional<QString> {
        const auto it = values.constFind(QLatin1String(key));
        if (it == values.constEnd())
            return std::nullopt;
        return *it;
    };

    const QString name = value("name").value_or(defaultName(n));
    const QString type = value("type").value_or(QStringLiteral("ss")).toLower();
    const QString server = value("server").value_or(QString());
    const int port = readInt(value("port").value_or(QString()));
    if (isBlockInfoEntry(name) || server.isEmpty() || port == 0) {
        appLog(QStringLiteral("跳过无效节点: %1").arg(name));
        return std::nullopt;
    }
    Json params = Json::object();
    if (type == u"ssr") {
        for (const char* key : {"obfs", "obfs-param", "protocol", "protocol-param"}) {
            if (const auto text = value(key))
                params[key] = text->toStdString();
        }
    }
    if (const auto udp = value("udp"))
        params["udp"] = *udp == u"true";
    if (const auto tls = value("tls"))
        params["tls"] = *tls == u"true";
    if (const auto network = value("network"))
        params["network"] = network->toStdString();
    if (const auto alterId = value("alterId"))
        params["alterId"] = readInt(*alterId);
    const QString uuid = value("uuid").value_or(QString());
    return ProxyNode(QString::number(n), name, type, server, port,
                     uuid.isEmpty() ? value("password").value_or(QString()) : uuid,
                     value("cipher").value_or(QString()), std::move(params));
}

QList<ProxyNode> SubscriptionService::parseClashYamlItems(const QString& text)
{
    const std::optional<QStringView> section = proxiesSection(text);
    if (!section)
        return {};
    // The items are the lines whose dash stands at the column of the list's first dash; nested
    // lists sit further right and stay inside their item.
    QList<QString> items;
    qsizetype column = -1;
    bool flowItems = false;
    QString current;
    bool inItem = false;
    const auto finish = [&] {
        if (inItem)
            items.append(current);
        current.clear();
        inItem = false;
    };
    const QList<QStringView> lines = section->split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const QStringView content = line.trimmed();
        if (content.isEmpty() || content.startsWith(u'#'))
            continue;
        const qsizetype indent = indentation(line);
        const bool dash = content.startsWith(u'-') && (content.size() == 1 || content[1].isSpace());
        if (column < 0) {
            if (!dash)
                break;
            column = indent;
        }
        if (dash && indent == column) {
            finish();
            const QStringView first = content.mid(1).trimmed();
            if (first.startsWith(u'{')) {
                flowItems = true;
                continue;
            }
            inItem = true;
            current = first.toString();
            continue;
        }
        if (indent <= column)
            break;  // the list has ended
        if (inItem) {
            current += u'\n';
            current += line;
        }
    }
    finish();
    if (items.isEmpty() || flowItems)
        return {};

    appLog(QStringLiteral("找到 %1 个列表项节点").arg(items.size()));
    QList<ProxyNode> nodes;
    for (const QString& item : items) {
        if (std::optional<ProxyNode> node = parseProxyBlock(item, static_cast<int>(nodes.size()))) {
            appLog(QStringLiteral("成功解析多行节点: %1 (%2)").arg(node->name(), node->type()));
            nodes.append(std::move(*node));
        }
    }
    appLog(QStringLiteral("从多行 YAML 成功解析 %1 个节点").arg(nodes.size()));
    return nodes;
}

QList<ProxyNode> SubscriptionService::parseClashYamlProxies(const QString& text)
{
    QList<ProxyNode> nodes;
    Json document;
    try {
        document = readPlainYaml(text);
    } catch (const std::exception& error) {
        appLog(QStringLiteral("YAML 解析失败: %1").arg(QString::fromUtf8(error.what())));
        return nodes;
    }
    if (!document.is_object() || !document.contains("proxies") || !document["proxies"].is_array())
        return nodes;
    appLog(QStringLiteral("多行格式未匹配，使用 YAML 解析器读取 proxies..."));
    for (const Json& item : document["proxies"]) {
        if (!item.is_object())
            continue;
        const auto text = [&](const char* key) -> std::optional<QString> {
            const auto it = item.find(key);
            if (it == item.end() || it->is_null() || it->is_object() || it->is_array())
                return std::nullopt;
            return jsonToText(*it);
        };
        const auto flag = [&](const char* key) -> std::optional<bool> {
            const auto it = item.find(key);
            if (it == item.end() || it->is_null())
                return std::nullopt;
            return it->is_boolean() ? it->get<bool>() : jsonToText(*it) == u"true";
        };
        const int n = static_cast<int>(nodes.size());
        const QString name = text("name").value_or(defaultName(n));
        const QString type = text("type").value_or(QStringLiteral("ss")).toLower();
        const QString server = text("server").value_or(QString());
        const int port = readInt(text("port").value_or(QString()));
        if (isBlockInfoEntry(name) || server.isEmpty() || port == 0) {
            appLog(QStringLiteral("跳过无效节点: %1").arg(name));
            continue;
        }
        Json params = Json::object();
        if (type == u"ssr") {
            for (const char* key : {"obfs", "obfs-param", "protocol", "protocol-param"}) {
                if (const auto value = text(key))
                    params[key] = value->toStdString();
            }
        }
        if (const auto udp = flag("udp"))
            params["udp"] = *udp;
        if (const auto tls = flag("tls"))
            params["tls"] = *tls;
        if (const auto network = text("network"))
            params["network"] = network->toStdString();
        if (const auto alterId = text("alterId"))
            params["alterId"] = readInt(*alterId);
        const QString uuid = text("uuid").value_or(QString());
        nodes.append(ProxyNode(QString::number(n), name, type, server, port,
                               uuid.isEmpty() ? text("password").value_or(QString()) : uuid,
                               text("cipher").value_or(QString()), std::move(params)));
    }
    appLog(QStringLiteral("从 YAML 解析器成功解析 %1 个节点").arg(nodes.size()));
    return nodes;
}

Json SubscriptionService::toPlainYaml(const YAML::Node& node)
{
    if (!node.IsDefined() || node.IsNull())
        return Json(nullptr);
    if (node.IsMap()) {
        Json map = Json::object();
        for (const auto& entry : node)
            map[keyText(entry.first)] = toPlainYaml(entry.second);
        return map;
    }
    if (node.IsSequence()) {
        Json list = Json::array();
        for (const auto& item : node)
            list.push_back(toPlainYaml(item));
        return list;
    }
    return resolveScalar(node);
}

Json SubscriptionService::readPlainYaml(const QString& text)
{
    return toPlainYaml(YAML::Load(text.toStdString()));
}

}  // namespace app
