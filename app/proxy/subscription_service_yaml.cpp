// Clash YAML subscription documents: the "proxies" list read with a real YAML parser, every entry
// kept whole for the configuration. readPlainYaml reads a whole document (rule templates) through the
// same libyaml reader.
#include "proxy/subscription_service.h"

#include "log/log.h"
#include "proxy/clash_proxy_reader.h"
#include "proxy/node_text_bounds.h"


#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>
#include <limits>
#include <utility>

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// n is zero-based, so 0 gives "节点1". parseClashYaml passes the number of nodes accepted so far, so
// skipped entries leave no gap in the numbering.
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

// A decimal integer as the parsers read it; 0 when the text is no such number.
int readInt(QStringView text)
{
    bool ok = false;
    // The whole trimmed text has to be the number: " 443 " gives 443, while "443/tcp", an empty
    // text or a value beyond int gives 0.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// The protocol words of the core, compared as the core compares them once lower-cased.
constexpr std::string_view kCoreTypes[] = {"ss", "ssr", "snell", "socks5", "http", "vmess", "vless", "trojan",
                                           "hysteria", "hysteria2", "wireguard", "tuic", "ssh", "mieru",
                                           "anytls", "direct", "dns"};

// A protocol word of the core as text that all nodes of that type share; null for another word.
const QString* coreTypeText(std::string_view word)
{
    // Built once, in the order of kCoreTypes, and never changed afterwards, so an index found in
    // one array fits the other and the returned pointers stay valid for the life of the process.
    static const std::vector<QString> texts = [] {
        std::vector<QString> list;
        for (const std::string_view type : kCoreTypes)
            list.push_back(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())));
        return list;
    }();
    for (size_t i = 0; i < std::size(kCoreTypes); ++i) {
        if (kCoreTypes[i] == word)
            return &texts[i];
    }
    return nullptr;
}

// The member of a map with the given key, as find() gives it, with the key compared as a view.
Json::iterator member(Json& map, std::string_view key)
{
    // ordered_json keeps its members in a vector, so this is a linear scan, and adding a key to
    // the map later can leave the returned iterator dangling.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (std::string_view(it.key()) == key)
            return it;
    }
    return map.end();
}

// A string comes back without JSON quotes, which dump() would add. A number or boolean becomes its
// JSON spelling (443 gives "443"), null gives empty text, and a map or list gives its JSON text.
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
    ClashProxyReader::Result read = ClashProxyReader::read(text.toStdString());
    // Two kinds of failure are kept apart: a refused document yields no nodes, while an error
    // without refusal keeps the entries that were read before it.
    if (read.refused) {
        appLog(QStringLiteral("YAML 解析失败: %1，整个文档不予采用").arg(read.error));
        return {};
    }
    if (!read.error.isEmpty())
        appLog(QStringLiteral("YAML 解析失败: %1，保留此前读出的 %2 个节点").arg(read.error).arg(read.entries.size()));
    if (!read.hasProxiesList) {
        appLog(QStringLiteral("未找到 proxies 列表"));
        return {};
    }
    appLog(QStringLiteral("找到 %1 个节点条目").arg(read.entries.size()));
    QList<ProxyNode> nodes;
    nodes.reserve(static_cast<qsizetype>(read.entries.size()));
    for (Json& item : read.entries) {
        // The count of accepted nodes serves both as the node's id and as its default number. With
        // entries A, a skipped one and B, the ids are "0" and "1".
        const int n = static_cast<int>(nodes.size());
        // find() gives end() for an entry that is no map, so such an entry gets a default name
        // here and is then refused by acceptClashEntry under that name.
        const auto nameIt = item.find("name");
        QString name = nameIt != item.end() && !nameIt->is_null() ? NodeTextBounds::boundedName(jsonToText(*nameIt)) : QString();
        // A name that the entry holds as text stays as it is; any other is written back as text.
        const bool nameWritten = !name.isEmpty() && nameIt->is_string();
        if (name.isEmpty())
            name = defaultName(n);
        if (isInformationEntry(name)) {
            appLog(QStringLiteral("跳过无效节点: %1").arg(name));
            continue;
        }
        QString problem;
        // The entry is moved away here, so nameIt and item must not be read below this line;
        // nameWritten is worked out earlier for that reason.
        std::optional<Json> entry = acceptClashEntry(std::move(item), &problem);
        if (!entry) {
            appLog(QStringLiteral("跳过无效节点: %1 (%2)").arg(name, problem));
            continue;
        }
        // Has to happen before the pointers below are collected: adding a "name" key can
        // reallocate the entry's members and would leave those pointers dangling.
        if (!nameWritten)
            (*entry)["name"] = name.toStdString();
        // The values that the node's own fields take, found in one pass over the entry's keys.
        const Json* type = nullptr;
        const Json* network = nullptr;
        const Json* alterId = nullptr;
        const Json* uuidValue = nullptr;
        const Json* password = nullptr;
        const Json* cipherValue = nullptr;
        const Json* serverValue = nullptr;
        const Json* udp = nullptr;
        const Json* tls = nullptr;
        const Json* portValue = nullptr;
        for (const auto& [key, value] : entry->get_ref<const Json::object_t&>()) {
            using namespace std::string_view_literals;
            const std::string_view k = key;
            const Json** slot = k == "type"sv ? &type
                : k == "network"sv            ? &network
                : k == "alterId"sv            ? &alterId
                : k == "uuid"sv               ? &uuidValue
                : k == "password"sv           ? &password
                : k == "cipher"sv             ? &cipherValue
                : k == "server"sv             ? &serverValue
                : k == "udp"sv                ? &udp
                : k == "tls"sv                ? &tls
                : k == "port"sv               ? &portValue
                                              : nullptr;
            if (slot)
                *slot = &value;
        }
        // Accepts strings, numbers and booleans, an empty string included; a missing value, null,
        // a map or a list is not text.
        const auto isText = [](const Json* value) {
            return value && !value->is_null() && !value->is_object() && !value->is_array();
        };
        const auto text = [&](const Json* value) -> std::optional<QString> {
            if (!isText(value))
                return std::nullopt;
            return jsonToText(*value);
        };
        // Three results: a missing or null value gives no flag, so the parameter is left out; a
        // boolean counts as it is; of all other values just the string "true" is true, so "True"
        // or 1 gives false.
        const auto flag = [](const Json* value) -> std::optional<bool> {
            if (!value || value->is_null())
                return std::nullopt;
            if (value->is_boolean())
                return value->get<bool>();
            return value->is_string() && value->get_ref<const std::string&>() == "true";
        };
        const QString* sharedType = type && type->is_string() ? coreTypeText(type->get_ref<const std::string&>()) : nullptr;
        const QString typeText = sharedType ? *sharedType : text(type).value_or(QStringLiteral("ss"));
        Json params = Json::object();
        // Each key once, in this order: appended as they come.
        auto& paramList = static_cast<Json::object_t::Container&>(params.get_ref<Json::object_t&>());
        // Room for udp, tls, network and alterId; an ssr node can add four more, and the vector
        // then grows.
        paramList.reserve(4);
        const auto put = [&](const char* key, Json value) { paramList.emplace_back(key, std::move(value)); };
        if (typeText == u"ssr") {
            for (const char* key : {"obfs", "obfs-param", "protocol", "protocol-param"}) {
                const auto it = entry->find(key);
                if (it != entry->end() && isText(&*it))
                    put(key, jsonToText(*it).toStdString());
            }
        }
        // An explicit false is stored as well, so it stays distinct from an entry that does not
        // mention the key.
        if (const auto udpFlag = flag(udp))
            put("udp", *udpFlag);
        if (const auto tlsFlag = flag(tls))
            put("tls", *tlsFlag);
        if (isText(network))
            put("network", network->is_string() ? network->get<std::string>() : network->dump());
        if (isText(alterId)) {
            int number = 0;
            // Signed integers are range-checked here, so -1 stays -1. Unsigned ones go through
            // readInt as text, where 64 stays 64 and 4294967296 becomes 0; a fractional number
            // such as 64.5 also becomes 0.
            if (alterId->is_number_integer() && !alterId->is_number_unsigned()) {
                const long long value = alterId->get<long long>();
                number = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
                    ? static_cast<int>(value)
                    : 0;
            } else {
                number = readInt(jsonToText(*alterId));
            }
            put("alterId", number);
        }
        const QString uuid = text(uuidValue).value_or(QString());
        // A non-empty uuid wins over the password. Where an entry has both, the password is still
        // kept in the entry handed to the node.
        const QString credential = uuid.isEmpty() ? text(password).value_or(QString()) : uuid;
        const QString cipher = text(cipherValue).value_or(QString());
        const QString server = text(serverValue).value_or(QString());
        const int port = portValue->get<int>();  // written by acceptClashEntry
        // Moving the entry ends the use of the pointers into it, which is why the fields above are
        // copied out first.
        nodes.append(ProxyNode(QString::number(n), name, typeText, server, port, credential, cipher, std::move(params),
                               std::move(*entry)));
        QString line = QStringLiteral("成功解析节点: ");
        // The 3 covers the two characters of " (" and the closing bracket.
        line.reserve(line.size() + name.size() + typeText.size() + 3);
        line.append(name).append(u" (").append(typeText).append(u')');
        appLog(line);
    }
    appLog(QStringLiteral("从 Clash YAML 成功解析 %1 个节点").arg(nodes.size()));
    return nodes;
}

// Looks for the markers anywhere in the name. A new marker also needs its first character in the
// test below, otherwise candidate stays false and the marker is never searched for.
bool SubscriptionService::isInformationEntry(const QString& name)
{
    // Each marker starts with one of these characters, and most names hold none of them.
    const bool candidate = std::any_of(name.begin(), name.end(), [](QChar c) {
        return c == u'剩' || c == u'套' || c == u'官' || c == u'过';
    });
    return candidate && containsAny(name, {u"剩余流量", u"套餐到期", u"官网", u"过期"});
}

// Returns empty text when the address is accepted, else the reason. The host is changed in place,
// and stays changed even if a later check refuses it.
QString SubscriptionService::checkServerAddress(QString& host, int port)
{
    // Takes off one pair: "[::1]" becomes "::1", "[]" becomes empty and is refused next, and
    // "[[::1]]" keeps an inner pair that the loop refuses.
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return QStringLiteral("服务器地址为空");
    for (const QChar c : std::as_const(host)) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7F && u != u'[' && u != u']')
            continue;  // printable ASCII, the usual address
        // Non-ASCII characters that match neither this test nor the next are accepted, so host
        // names in other scripts pass. The byte order mark 0xFEFF is named because isSpace() does
        // not count it.
        if (u <= 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c.isSpace() || u == 0x2028 || u == 0x2029
            || u == 0xFEFF)
            return QStringLiteral("服务器地址含有空白或控制字符");
        if (u == u'[' || u == u']')
            return QStringLiteral("服务器地址格式无效");
    }
    // Callers pass 0 for a port that is missing or unreadable, so those cases are refused here
    // too.
    if (port < 1 || port > 65535)
        return QStringLiteral("端口无效");
    return {};
}

// Works on its own copy and returns it with "type", "server" and "port" in one uniform form, or
// returns nothing and fills reason if the caller gave one.
std::optional<nlohmann::ordered_json> SubscriptionService::acceptClashEntry(Json entry, QString* reason)
{
    const auto fail = [&](const QString& text) -> std::optional<Json> {
        if (reason)
            *reason = text;
        return std::nullopt;
    };
    if (!entry.is_object())
        return fail(QStringLiteral("条目不是映射"));
    const auto typeIt = member(entry, "type");
    std::string type;
    // A missing or null type counts as "ss", and the word is written into the entry below.
    if (typeIt == entry.end() || typeIt->is_null()) {
        type = "ss";
    } else if (const std::string* word = typeIt->is_string() ? typeIt->get_ptr<const std::string*>() : nullptr;
               word && std::all_of(word->begin(), word->end(), [](char c) { return c > 0 && c < 0x7F; })) {
        type = *word;  // plain ASCII, lower-cased as Unicode would
        for (char& c : type) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        // Text outside ASCII needs Unicode lower-casing. Values that are not strings also land
        // here: a type of 5 becomes "5" and is refused by the list check.
        type = jsonToText(*typeIt).toLower().toStdString();
    }
    if (std::find(std::begin(kCoreTypes), std::end(kCoreTypes), type) == std::end(kCoreTypes))
        return fail(QStringLiteral("不支持的节点类型 %1").arg(QString::fromStdString(type)));
    // Writes the lower-cased word, "VMess" becoming "vmess", and leaves a matching one alone.
    // typeIt must not be used after this, since a new key can move the members.
    if (typeIt == entry.end() || !typeIt->is_string() || typeIt->get_ref<const std::string&>() != type)
        entry["type"] = type;
    if (const QString problem = NodeTextBounds::fitClashEntry(entry, type); !problem.isEmpty())
        return fail(problem);

    // Looked up after the type is written, because an iterator taken earlier could be left
    // dangling by that insertion.
    const auto serverIt = member(entry, "server");
    QString server = serverIt == entry.end() || serverIt->is_object() || serverIt->is_array()
        ? QString()
        : jsonToText(*serverIt);
    const auto portIt = member(entry, "port");
    int port = 0;
    if (portIt != entry.end()) {
        // Out-of-range integers become 0, which checkServerAddress refuses. Text goes through
        // readInt, so "443" works; a fractional number or a boolean leaves the port at 0.
        if (portIt->is_number_integer())
            port = portIt->get<long long>() >= 1 && portIt->get<long long>() <= 65535 ? portIt->get<int>() : 0;
        else if (portIt->is_string())
            port = readInt(QString::fromStdString(portIt->get<std::string>()));
    }
    // Taking off brackets is the one change checkServerAddress makes to the host, so a different
    // length reveals it: "[::1]" goes from 5 to 3.
    const qsizetype written = server.size();
    if (const QString problem = checkServerAddress(server, port); !problem.isEmpty())
        return fail(problem);
    // serverIt is a real member here, since a missing server gives an empty host that was just
    // refused. Assigning to an existing key moves no members, so portIt stays valid for the next
    // check.
    if (!serverIt->is_string() || server.size() != written)
        entry["server"] = server.toStdString();  // text of another value, or brackets taken off
    // Text and unsigned numbers are rewritten as a signed integer, so parseClashYaml can read the
    // port with get<int>() whatever form the document used.
    if (portIt == entry.end() || !portIt->is_number_integer() || portIt->is_number_unsigned()
        || portIt->get<long long>() != port)
        entry["port"] = port;
    return entry;
}

// Applies none of the node checks above; the caller gets what the reader returns.
Json SubscriptionService::readPlainYaml(const QString& text)
{
    return ClashProxyReader::readDocument(text.toStdString());
}

}  // namespace app
