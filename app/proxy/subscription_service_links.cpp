// Share links: one parser per scheme. A link carries credentials, so no log line here ever holds
// a link or a part of one; failures name the scheme and the reason, the list loop the line number.
#include "proxy/subscription_service.h"

#include "log/log.h"
#include "proxy/clash_config_service.h"
#include "proxy/node_text_bounds.h"
#include "proxy/subscription_codec.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <exception>
#include <string_view>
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

std::string s(QStringView text)
{
    return subscription_codec::toUtf8(text);
}

// An empty options map with room for its usual members, so that filling it moves nothing.
Json optionsMap(size_t members)
{
    Json params = Json::object();
    params.get_ref<Json::object_t&>().reserve(members);
    return params;
}

// Adds an option the map does not hold yet (each parser enters every key once): no search, and the
// key is made in its place.
void put(Json& params, const char* key, Json value)
{
    params.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

// The line starts with the ASCII text, letter case included.
bool startsWithAscii(QStringView line, std::string_view prefix)
{
    if (line.size() < static_cast<qsizetype>(prefix.size()))
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (line[static_cast<qsizetype>(i)].unicode() != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// A node's id: its position among the accepted nodes, in decimal.
QString nodeId(int n)
{
    char16_t digits[10];
    char16_t* const end = std::end(digits);
    char16_t* p = end;
    auto value = static_cast<unsigned>(n);
    do {
        *--p = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return QString(reinterpret_cast<const QChar*>(p), end - p);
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

// One "key=value" of a link's query, as written; decoded when it is read.
struct QueryItem
{
    QStringView key;
    QStringView value;
    bool plainKey = true;
    bool plainValue = true;
};

// The parts of a URI-form link (RFC 3986 generic syntax) that the parsers read. The views point
// into the link.
struct LinkUri
{
    QStringView userInfo;  // raw, not decoded
    QString host;          // lower-cased, IPv6 without brackets
    int port = 0;          // 0 without an explicit port
    QVarLengthArray<QueryItem, 16> query;  // in the link's order
    QStringView fragment;  // raw
};

// The first place of c in text at or after from; -1 when there is none. A plain loop: the parts of a
// link are short.
qsizetype find(QStringView text, char16_t c, qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i].unicode() == c)
            return i;
    }
    return -1;
}

qsizetype findLast(QStringView text, char16_t c)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i].unicode() == c)
            return i;
    }
    return -1;
}

// What the link scanner needs to know of an ASCII character, one bit per question.
enum LinkCharClass : unsigned char {
    kQueryAmpersand = 1,  // ends a pair of the query
    kQueryEquals = 2,     // ends a key
    kQueryChanged = 4,    // changed by form decoding ("%", "+")
    kHostInvalid = 8,     // not in a host name, which takes letters, digits, "-._~%!$&'()*+,;=" and non-ASCII
    kHostUpper = 16,
    kHostPercent = 32,
};

struct LinkCharTable
{
    unsigned char classes[128];
    constexpr LinkCharTable()
        : classes()
    {
        for (int c = 0; c < 128; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool hostSymbol = c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '!' || c == '$'
                || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';'
                || c == '=';
            unsigned char bits = 0;
            if (!(letter || (c >= '0' && c <= '9') || hostSymbol))
                bits |= kHostInvalid;
            if (c >= 'A' && c <= 'Z')
                bits |= kHostUpper;
            if (c == '%')
                bits |= kHostPercent | kQueryChanged;
            if (c == '+')
                bits |= kQueryChanged;
            if (c == '&')
                bits |= kQueryAmpersand;
            if (c == '=')
                bits |= kQueryEquals;
            classes[c] = bits;
        }
    }
};
constexpr LinkCharTable kLinkChars;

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
    qsizetype schemeEnd = find(line, u':');
    while (schemeEnd >= 0 && !line.mid(schemeEnd + 1).startsWith(u"//"))
        schemeEnd = find(line, u':', schemeEnd + 1);  // the first "://"
    if (schemeEnd <= 0)
        throw LinkError(QStringLiteral("缺少协议头"));
    LinkUri uri;
    QStringView rest = line.mid(schemeEnd + 3);

    const qsizetype hash = subscription_codec::indexOf(rest, u'#');  // the fragment comes last, after a long query
    if (hash >= 0) {
        uri.fragment = rest.mid(hash + 1);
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
    const qsizetype question = find(afterAuthority, u'?');
    if (question >= 0) {
        // One pass over the query: "&" ends a pair, the first "=" of a pair ends its key, and a
        // character that form decoding changes marks the part it is in.
        const QStringView query = afterAuthority.mid(question + 1);
        QueryItem item;
        qsizetype start = 0;
        qsizetype eq = -1;
        const char16_t* const q = query.utf16();
        const qsizetype n = query.size();
        constexpr unsigned char queryClasses = kQueryAmpersand | kQueryEquals | kQueryChanged;
        for (qsizetype i = 0;; ++i) {
            // Characters that matter to no part of a pair are passed over in a tight loop.
            while (i < n && q[i] < 0x80 && !(kLinkChars.classes[q[i]] & queryClasses))
                ++i;
            const char16_t c = i < n ? q[i] : u'&';
            if (c == u'&') {
                if (i > start) {
                    item.key = query.mid(start, (eq < 0 ? i : eq) - start);
                    item.value = eq < 0 ? QStringView() : query.mid(eq + 1, i - eq - 1);
                    uri.query.append(item);
                }
                if (i >= n)
                    break;
                item = QueryItem();
                start = i + 1;
                eq = -1;
            } else if (c == u'=') {
                if (eq < 0)
                    eq = i;
            } else {
                (eq < 0 ? item.plainKey : item.plainValue) = false;  // "%", "+" or beyond ASCII
            }
        }
    }

    const qsizetype at = findLast(authority, u'@');
    if (at >= 0) {
        uri.userInfo = authority.left(at);
        authority = authority.mid(at + 1);
    }

    QStringView host;
    QStringView portText;
    // For a name: kHostUpper when lower-casing has work (an upper-case letter or a character beyond
    // ASCII), kHostPercent when it holds a percent escape. Unknown (all bits) for an IPv6 literal.
    unsigned char hostClasses = 0xFF;
    if (authority.startsWith(u'[')) {
        const qsizetype close = find(authority, u']');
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
        const qsizetype colon = findLast(authority, u':');
        host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0)
            portText = authority.mid(colon + 1);
        // One pass: the characters allowed, and what lower-casing and percent decoding will find.
        unsigned char seen = 0;
        for (const QChar c : host) {
            const char16_t u = c.unicode();
            seen |= u < 0x80 ? kLinkChars.classes[u] : static_cast<unsigned char>(kHostUpper);
        }
        if (seen & kHostInvalid)
            throw LinkError(QStringLiteral("主机名含有无效字符"));
        hostClasses = seen;
    }
    if (!portText.isEmpty()) {
        const std::optional<int> port = readPort(portText);
        if (!port)
            throw LinkError(QStringLiteral("端口无效"));
        uri.port = *port;
    }
    const bool lowerAscii = hostClasses != 0xFF ? !(hostClasses & kHostUpper)
                                                : std::all_of(host.begin(), host.end(), [](QChar c) {
                                                      return c.unicode() < 0x80 && !(c >= u'A' && c <= u'Z');
                                                  });
    uri.host = lowerAscii ? host.toString() : host.toString().toLower();
    if (hostClasses != 0xFF && (hostClasses & kHostPercent)) {
        if (std::optional<QString> decoded = subscription_codec::percentDecode(uri.host))
            uri.host = *decoded;
    }
    return uri;
}

// Query access with the "else" defaults of the link tables. Keys and values are form-decoded; the
// last of repeated keys wins.
class Query
{
public:
    explicit Query(const LinkUri& uri)
        : _items(uri.query)
    {
    }

    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The value as UTF-8; the fallback when the key is absent, "" for a key without a value.
    std::string text(std::string_view key, std::string_view fallback = {}) const
    {
        const QueryItem* item = find(key);
        if (!item)
            return std::string(fallback);
        return item->plainValue ? s(item->value) : s(formDecode(item->value));
    }
    // A word of a fixed set (a transport, a security, a fingerprint) in the core's form: without the
    // blanks around it and lower-cased; the fallback when the key is absent or the word empty.
    std::string word(std::string_view key, std::string_view fallback = {}) const
    {
        const QString value = get(key).trimmed().toLower();
        return value.isEmpty() ? std::string(fallback) : s(value);
    }
    QString get(std::string_view key) const
    {
        const QueryItem* item = find(key);
        if (!item)
            return {};
        return item->plainValue ? item->value.toString() : formDecode(item->value);
    }
    // A flag is true only for the exact value "1".
    bool flag(std::string_view key) const
    {
        const QueryItem* item = find(key);
        if (!item)
            return false;
        return item->plainValue ? item->value == u"1" : formDecode(item->value) == u"1";
    }
    void copyIfPresent(Json& params, const char* jsonKey, std::string_view key) const
    {
        if (const QueryItem* item = find(key))
            put(params, jsonKey, item->plainValue ? s(item->value) : s(formDecode(item->value)));
    }

private:
    static bool sameText(QStringView text, std::string_view ascii)
    {
        if (text.size() != static_cast<qsizetype>(ascii.size()))
            return false;
        for (size_t i = 0; i < ascii.size(); ++i) {
            if (text[static_cast<qsizetype>(i)] != QLatin1Char(ascii[i]))
                return false;
        }
        return true;
    }
    const QueryItem* find(std::string_view key) const
    {
        for (qsizetype i = _items.size() - 1; i >= 0; --i) {
            const QueryItem& item = _items[i];
            if (item.plainKey ? sameText(item.key, key) : sameText(formDecode(item.key), key))
                return &item;
        }
        return nullptr;
    }

    const QVarLengthArray<QueryItem, 16>& _items;
};

// " (第 <n> 行)" after the reason of a dropped line; nothing when the line number is not known.
QString lineSuffix(int lineNumber)
{
    return lineNumber > 0 ? QStringLiteral(" (第 %1 行)").arg(lineNumber) : QString();
}

template <typename Build>
std::optional<ProxyNode> guarded(const char* failureText, int lineNumber, Build build)
{
    try {
        return build();
    } catch (const LinkError& error) {
        appLog(QString::fromUtf8(failureText) + error.message() + lineSuffix(lineNumber));
    } catch (const std::exception& error) {
        appLog(QString::fromUtf8(failureText) + QString::fromUtf8(error.what()) + lineSuffix(lineNumber));
    }
    return std::nullopt;
}

// The credentials "method:password" of an ss link: percent escapes decoded in each part.
std::optional<std::pair<QString, QString>> splitSsCredentials(QStringView credentials, bool decode)
{
    QString decodedWhole;
    QStringView text = credentials;
    if (decode && !text.contains(u':')) {
        decodedWhole = decodeUserInfo(text);
        text = decodedWhole;
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    if (decode)
        return std::make_pair(decodeUserInfo(text.left(colon)), decodeUserInfo(text.mid(colon + 1)));
    return std::make_pair(text.left(colon).toString(), text.mid(colon + 1).toString());
}

// A plugin name, option or node name for the log: printable characters only, cut short.
QString shownText(QStringView text)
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
        throw LinkError(QStringLiteral("不支持的插件: %1").arg(shownText(name)));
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
        throw LinkError(QStringLiteral("插件 %1 的 obfs 模式无效: %2").arg(name, shownText(mode)));
    params["plugin"] = "obfs";
    params["obfs-mode"] = s(mode);
    if (host)
        params["obfs-host"] = s(*host);
}

// The query of an ss address ("host:port/?plugin=..." or "host:port?plugin=..."): read into the
// node's options and cut off, together with the path before it, so that the port can be read.
void takeSsQuery(QStringView& address, Json& params)
{
    const qsizetype question = address.indexOf(u'?');
    if (question >= 0) {
        const QStringView query = address.mid(question + 1);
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

// The members of a VMess object: read over the decoded text by the quick reader, or taken from the
// full parser's object. A member the quick form cannot carry (a fraction, a nested value) keeps a
// pointer to the parser's value.
struct VmessValue
{
    subscription_codec::FlatJsonValue flat;
    const Json* other = nullptr;

    bool isNull() const { return !other && flat.kind == subscription_codec::FlatJsonValue::Kind::Null; }
    bool isText() const { return !other && flat.kind == subscription_codec::FlatJsonValue::Kind::Text; }
    Json toJson() const { return other ? *other : flat.toJson(); }
};

class VmessObject
{
public:
    using Value = VmessValue;

    // False when the text is not the quick reader's form.
    bool readFlat(std::string_view text)
    {
        if (!subscription_codec::readFlatJsonMembers(text, _flat))
            return false;
        _members.reserve(_flat.size());
        for (const subscription_codec::FlatJsonMember& member : _flat)
            _members.append({member.key, Value{member.value, nullptr}});
        return true;
    }

    // The object of the full parser, which must outlive this.
    void take(const Json& object)
    {
        using Kind = subscription_codec::FlatJsonValue::Kind;
        for (auto it = object.begin(); it != object.end(); ++it) {
            Value value;
            switch (it->type()) {
            case Json::value_t::null:
                break;
            case Json::value_t::string:
                value.flat.kind = Kind::Text;
                value.flat.text = it->get_ref<const std::string&>();
                break;
            case Json::value_t::boolean:
                value.flat.kind = Kind::Boolean;
                value.flat.boolean = it->get<bool>();
                break;
            case Json::value_t::number_integer:
                value.flat.kind = Kind::Integer;
                value.flat.integer = it->get<std::int64_t>();
                break;
            case Json::value_t::number_unsigned:
                value.flat.kind = Kind::Unsigned;
                value.flat.unsignedValue = it->get<std::uint64_t>();
                break;
            default:
                value.other = &*it;
                break;
            }
            _members.append({it.key(), value});
        }
    }

    // The member of that key (the last one of repeated keys); null when absent.
    const Value* find(std::string_view key) const
    {
        for (qsizetype i = _members.size() - 1; i >= 0; --i) {
            if (_members[i].first == key)
                return &_members[i].second;
        }
        return nullptr;
    }

private:
    subscription_codec::FlatJsonMembers _flat;
    QVarLengthArray<std::pair<std::string_view, Value>, 16> _members;
};

// A member that must be a text when present; null counts as absent.
std::optional<QString> jsonText(const VmessObject& object, const char* key)
{
    const VmessObject::Value* value = object.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->isText())
        throw LinkError(QStringLiteral("字段 %1 不是文本").arg(QString::fromLatin1(key)));
    return QString::fromUtf8(value->flat.text.data(), static_cast<qsizetype>(value->flat.text.size()));
}

bool isPrintableAscii(char c)
{
    return c > 0x20 && c < 0x7F;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text with the blanks at either end taken off, as QString::trimmed() does.
std::string trimmedText(std::string_view text)
{
    if (text.empty() || (isPrintableAscii(text.front()) && isPrintableAscii(text.back())))
        return std::string(text);
    return fromUtf8(text).trimmed().toStdString();
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A text lower-cased as QString::toLower() does.
std::string lowerText(std::string text)
{
    if (!isAscii(text))
        return QString::fromStdString(text).toLower().toStdString();
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The text equals the lower-case ASCII word, letter case aside (as QString's case-insensitive compare).
bool sameWord(std::string_view text, std::string_view word)
{
    if (!isAscii(text))
        return fromUtf8(text).compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i])
            return false;
    }
    return true;
}

// A transport member of a VMess object, trimmed: "" when absent or not a text.
std::string jsonOption(const VmessObject& object, const char* key)
{
    const VmessObject::Value* value = object.find(key);
    if (!value || !value->isText())
        return {};
    return trimmedText(value->flat.text);
}

// The port of a VMess object: a number or a decimal text; 0 when absent or out of range.
int jsonPort(const VmessObject& object)
{
    const VmessObject::Value* value = object.find("port");
    if (!value || value->other)
        return 0;
    using Kind = subscription_codec::FlatJsonValue::Kind;
    if (value->flat.kind == Kind::Integer) {
        const std::int64_t number = value->flat.integer;
        return number >= 0 && number <= 65535 ? static_cast<int>(number) : 0;
    }
    if (value->flat.kind == Kind::Unsigned) {
        // Read as a signed number, as nlohmann's get<long long>() does.
        const auto number = static_cast<long long>(value->flat.unsignedValue);
        return number >= 0 && number <= 65535 ? static_cast<int>(number) : 0;
    }
    if (value->flat.kind != Kind::Text)
        return 0;
    const std::string text = trimmedText(value->flat.text);
    if (text.empty() || text.size() > 5)
        return 0;
    int value10 = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value10 = value10 * 10 + (c - '0');
    }
    return value10 <= 65535 ? value10 : 0;
}

}  // namespace

std::optional<ProxyNode> SubscriptionService::parseSsLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 SS 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        QStringView rest = line.mid(5);
        QString name;
        if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
            name = nameFromFragment(rest.mid(hash + 1), n);
            rest = rest.left(hash);
        } else {
            name = defaultName(n);
        }
        QString method;
        QString password;
        QStringView address;
        std::optional<QString> decoded;  // the Base64 part, which address may point into
        Json params = Json::object();
        // The address follows the last "@": a host never holds one, a password may.
        const qsizetype at = rest.lastIndexOf(u'@');
        if (at < 0) {
            // The plugin query of the whole-Base64 form follows the encoded part.
            if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
                QStringView query = rest.mid(question);
                takeSsQuery(query, params);
                rest.truncate(question);
                if (rest.endsWith(u'/'))
                    rest.chop(1);
            }
            const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Padded(rest);
            if (!bytes)
                throw LinkError(QStringLiteral("Base64 内容无效"));
            decoded = subscription_codec::decodeUtf8(*bytes);
            if (!decoded)
                throw LinkError(QStringLiteral("内容不是有效的 UTF-8"));
            const qsizetype decodedAt = decoded->lastIndexOf(u'@');
            if (decodedAt < 0)
                throw LinkError(QStringLiteral("内容缺少 \"@\""));
            auto credentials = splitSsCredentials(QStringView(*decoded).left(decodedAt), false);
            if (!credentials)
                throw LinkError(QStringLiteral("凭据缺少 \":\""));
            method = std::move(credentials->first);
            password = std::move(credentials->second);
            address = QStringView(*decoded).mid(decodedAt + 1);
        } else {
            const QStringView userInfo = rest.left(at);
            address = rest.mid(at + 1);
            if (const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Padded(userInfo))
                decoded = subscription_codec::decodeUtf8(*bytes);
            auto credentials = decoded ? splitSsCredentials(*decoded, false) : splitSsCredentials(userInfo, true);
            if (!credentials)
                throw LinkError(QStringLiteral("凭据缺少 \":\""));
            method = std::move(credentials->first);
            password = std::move(credentials->second);
        }
        takeSsQuery(address, params);
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon < 0)
            throw LinkError(QStringLiteral("地址缺少端口"));
        QStringView server = address.left(colon);
        if (server.size() >= 2 && server.startsWith(u'[') && server.endsWith(u']'))
            server = server.mid(1, server.size() - 2);  // an IPv6 literal, as the core wants it
        const int port = readPort(address.mid(colon + 1)).value_or(0);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("ss"), server.toString(), port,
                         std::move(password), std::move(method), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseVmessLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 VMess 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Padded(line.mid(8));
        if (!bytes)
            throw LinkError(QStringLiteral("Base64 内容无效"));
        if (!QByteArrayView(*bytes).isValidUtf8())
            throw LinkError(QStringLiteral("内容不是有效的 UTF-8"));
        // The usual object is flat and read over its text by the quick reader; any other text goes to
        // the full parser.
        const std::string_view text(bytes->constData(), static_cast<size_t>(bytes->size()));
        VmessObject object;
        Json parsed;
        if (!object.readFlat(text)) {
            parsed = Json::parse(text.begin(), text.end(), nullptr, false);
            if (parsed.is_discarded())
                throw LinkError(QStringLiteral("内容不是有效的 JSON"));
            if (!parsed.is_object())
                throw LinkError(QStringLiteral("内容不是 JSON 对象"));
            object.take(parsed);
        }

        QString name = jsonText(object, "ps").value_or(QString());
        if (name.isEmpty())
            name = defaultName(n);
        QString server = jsonText(object, "add").value_or(QString());
        QString uuid = jsonText(object, "id").value_or(QString());
        QString cipher = jsonText(object, "scy").value_or(QStringLiteral("auto"));
        const int port = jsonPort(object);

        Json params = optionsMap(6);
        // The core takes an integer alterId only, and refuses the whole configuration for another.
        const VmessObject::Value* aid = object.find("aid");
        const Json aidValue = aid ? aid->toJson() : Json();
        const std::optional<int> alterId = NodeTextBounds::alterId(&aidValue);
        if (!alterId)
            throw LinkError(QStringLiteral("节点 %1 的 alterId 不是整数").arg(shownText(name)));
        put(params, "alterId", *alterId);
        // The transport word in the core's form: "WS" and " ws " are "ws"; another kind of value is "tcp".
        const VmessObject::Value* net = object.find("net");
        std::string network = net && net->isText() ? lowerText(trimmedText(net->flat.text)) : std::string();
        if (network.empty())
            network = "tcp";
        put(params, "network", network);

        // Transport and TLS settings, under the keys that the VMess proxy entry reads.
        std::string host = jsonOption(object, "host");
        std::string path = jsonOption(object, "path");
        const VmessObject::Value* tls = object.find("tls");
        const bool tlsTrue = tls && !tls->other && tls->flat.kind == subscription_codec::FlatJsonValue::Kind::Boolean
            && tls->flat.boolean;
        if (tlsTrue || sameWord(jsonOption(object, "tls"), "tls"))
            put(params, "tls", true);
        if (std::string sni = jsonOption(object, "sni"); !sni.empty())
            put(params, "sni", std::move(sni));
        if (network == "ws") {
            if (!path.empty())
                put(params, "ws-path", std::move(path));
            if (!host.empty())
                put(params, "ws-host", std::move(host));
        } else if (network == "grpc") {
            if (!path.empty())
                put(params, "grpc-serviceName", std::move(path));
        } else if (network == "http") {
            if (!path.empty())
                put(params, "http-path", std::move(path));
            if (!host.empty())
                put(params, "http-host", std::move(host));
        } else if (network == "tcp" && sameWord(jsonOption(object, "type"), "http")) {
            put(params, "tcp-header-type", "http");
            if (!path.empty())
                put(params, "tcp-header-path", std::move(path));
            if (!host.empty())
                put(params, "tcp-header-host", std::move(host));
        }
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("vmess"), std::move(server), port,
                         std::move(uuid), std::move(cipher), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseVlessLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 VLESS 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        LinkUri uri = parseLinkUri(line);
        const Query q(uri);
        Json params = optionsMap(11);
        put(params, "security", q.word("security"));
        put(params, "sni", q.text("sni"));
        put(params, "fp", q.word("fp", "chrome"));
        put(params, "flow", q.word("flow"));
        put(params, "network", q.word("type", "tcp"));
        q.copyIfPresent(params, "pbk", "pbk");
        q.copyIfPresent(params, "sid", "sid");
        q.copyIfPresent(params, "path", "path");
        q.copyIfPresent(params, "host", "host");
        q.copyIfPresent(params, "serviceName", "serviceName");
        put(params, "skip-cert-verify", q.flag("insecure") || q.flag("allowInsecure"));
        QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("vless"), std::move(uri.host), uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseTrojanLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 Trojan 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        LinkUri uri = parseLinkUri(line);
        const Query q(uri);
        Json params = optionsMap(6);
        put(params, "sni", q.has("sni") ? q.text("sni") : q.text("peer"));
        put(params, "skip-cert-verify", q.flag("allowInsecure"));
        put(params, "network", q.word("type", "tcp"));
        q.copyIfPresent(params, "path", "path");
        q.copyIfPresent(params, "host", "host");
        q.copyIfPresent(params, "serviceName", "serviceName");
        QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("trojan"), std::move(uri.host), uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseHysteria2Link(QStringView line, int n, int lineNumber)
{
    return guarded("解析 Hysteria2 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        // "hy2://" and "hysteria2://" differ in the scheme only, which the node does not keep.
        LinkUri uri = parseLinkUri(line);
        const Query q(uri);
        Json params = optionsMap(5);
        put(params, "sni", q.text("sni"));
        put(params, "skip-cert-verify", q.flag("insecure"));
        q.copyIfPresent(params, "obfs", "obfs");
        q.copyIfPresent(params, "obfs-password", "obfs-password");
        q.copyIfPresent(params, "mport", "mport");
        QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("hysteria2"), std::move(uri.host),
                         uri.port, decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseHysteriaLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 Hysteria 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        LinkUri uri = parseLinkUri(line);
        const Query q(uri);
        Json params = optionsMap(7);
        put(params, "protocol", q.word("protocol", "udp"));
        put(params, "sni", q.has("peer") ? q.text("peer") : q.text("sni"));
        put(params, "skip-cert-verify", q.flag("insecure"));
        // Speeds in Mbps: the core refuses the whole configuration for a speed it cannot read.
        const auto speed = [&](std::string_view key, const char* fallback) {
            std::string value = q.word(key, fallback);
            if (value.size() > 9 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                throw LinkError(QStringLiteral("%1 不是数字").arg(QLatin1StringView(key)));
            return value;
        };
        put(params, "up", speed("upmbps", "50"));
        put(params, "down", speed("downmbps", "100"));
        q.copyIfPresent(params, "obfs", "obfs");
        q.copyIfPresent(params, "obfs-password", "obfsParam");
        QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("hysteria"), std::move(uri.host),
                         uri.port, q.get("auth"), QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseTuicLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 TUIC 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        LinkUri uri = parseLinkUri(line);
        const Query q(uri);
        // "uuid:password"; a third part is ignored, a missing password is the uuid.
        const qsizetype colon = uri.userInfo.indexOf(u':');
        const QString uuid = decodeUserInfo(colon < 0 ? uri.userInfo : uri.userInfo.left(colon));
        QString password = uuid;
        if (colon >= 0) {
            const QStringView rest = uri.userInfo.mid(colon + 1);
            const qsizetype end = rest.indexOf(u':');
            password = decodeUserInfo(end < 0 ? rest : rest.left(end));
        }
        Json params = optionsMap(6);
        put(params, "password", s(password));
        put(params, "sni", q.text("sni"));
        put(params, "skip-cert-verify", q.flag("allow_insecure") || q.flag("insecure"));
        put(params, "udp_relay_mode", q.word("udp_relay_mode", "native"));
        put(params, "congestion_control", q.word("congestion_control", "bbr"));
        put(params, "disable_sni", q.flag("disable_sni"));
        QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("tuic"), std::move(uri.host), uri.port,
                         uuid, QString(), std::move(params));
    });
}

std::optional<ProxyNode> SubscriptionService::parseAnytlsLink(QStringView line, int n, int lineNumber)
{
    return guarded("解析 AnyTLS 链接失败: ", lineNumber, [&]() -> std::optional<ProxyNode> {
        LinkUri uri = parseLinkUri(line);
        const Query q(uri);
        Json params = optionsMap(2);
        put(params, "sni", q.text("sni"));
        put(params, "skip-cert-verify", q.flag("insecure"));
        QString name = nameFromFragment(uri.fragment, n);
        return ProxyNode(nodeId(n), std::move(name), QStringLiteral("anytls"), std::move(uri.host), uri.port,
                         decodeUserInfo(uri.userInfo), QString(), std::move(params));
    });
}

QList<ProxyNode> SubscriptionService::parseSubscription(const QString& text)
{
    return parseDocument(text, isClashYaml(text));
}

QList<ProxyNode> SubscriptionService::parseDocument(const QString& text, bool clashYaml)
{
    if (clashYaml) {
        appLog(QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"));
        return withUniqueNames(parseClashYaml(text));
    }
    using Parser = std::optional<ProxyNode> (*)(QStringView, int, int);
    static const struct
    {
        std::string_view prefix;
        Parser parser;
        const char* failureText;
    } schemes[] = {
        {std::string_view("ss://"), &SubscriptionService::parseSsLink, "解析 SS 链接失败: "},
        {std::string_view("vmess://"), &SubscriptionService::parseVmessLink, "解析 VMess 链接失败: "},
        {std::string_view("vless://"), &SubscriptionService::parseVlessLink, "解析 VLESS 链接失败: "},
        {std::string_view("trojan://"), &SubscriptionService::parseTrojanLink, "解析 Trojan 链接失败: "},
        {std::string_view("hysteria2://"), &SubscriptionService::parseHysteria2Link, "解析 Hysteria2 链接失败: "},
        {std::string_view("hy2://"), &SubscriptionService::parseHysteria2Link, "解析 Hysteria2 链接失败: "},
        {std::string_view("hysteria://"), &SubscriptionService::parseHysteriaLink, "解析 Hysteria 链接失败: "},
        {std::string_view("tuic://"), &SubscriptionService::parseTuicLink, "解析 TUIC 链接失败: "},
        {std::string_view("anytls://"), &SubscriptionService::parseAnytlsLink, "解析 AnyTLS 链接失败: "},
    };

    // Line by line, as split('\n') cuts the text; the lines are counted first so that the list of
    // nodes is made once.
    const QStringView all(text);
    qsizetype lineCount = 1;
    for (qsizetype at = subscription_codec::indexOf(all, u'\n'); at >= 0;
         at = subscription_codec::indexOf(all, u'\n', at + 1))
        ++lineCount;
    QList<ProxyNode> nodes;
    nodes.reserve(lineCount);
    int lineNumber = 0;
    for (qsizetype lineStart = 0; lineStart <= all.size();) {
        qsizetype lineEnd = subscription_codec::indexOf(all, u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = all.size();
        const QStringView rawLine = all.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        try {
            const auto scheme = std::find_if(std::begin(schemes), std::end(schemes),
                                             [&](const auto& s) { return startsWithAscii(line, s.prefix); });
            if (scheme == std::end(schemes)) {
                // A link of a kind the client does not read; other lines are no links at all.
                if (const QString other = linkScheme(line); !other.isEmpty())
                    appLog(QStringLiteral("跳过不支持的链接类型: %1 (第 %2 行)").arg(other.left(16)).arg(lineNumber));
                continue;
            }
            std::optional<ProxyNode> node = scheme->parser(line, static_cast<int>(nodes.size()), lineNumber);
            if (!node)
                continue;
            // The core refuses a whole configuration for one unusable address, and a text of megabytes
            // would be held everywhere the node goes: such a node is left out, a long name is cut.
            QString server = node->server();
            QString problem = checkServerAddress(server, node->port());
            if (problem.isEmpty())
                problem = NodeTextBounds::checkTexts(*node);
            if (!problem.isEmpty()) {
                appLog(QString::fromUtf8(scheme->failureText) + problem + lineSuffix(lineNumber));
                continue;
            }
            QString name = NodeTextBounds::boundedName(node->name());
            if (name.size() != node->name().size())
                appLog(QStringLiteral("节点名称过长 (%1 个字符)，已截断%2").arg(node->name().size()).arg(lineSuffix(lineNumber)));
            if (server != node->server() || name.size() != node->name().size())
                node = ProxyNode(node->id(), std::move(name), node->type(), server, node->port(), node->uuid(),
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
    // which nodes it renamed (ClashConfigService::renamedNodes). The names are compared as texts,
    // which is the same as comparing their UTF-8 forms: a node's name never holds a lone surrogate.
    QSet<QString> taken;
    taken.reserve(nodes.size() + 16);
    for (const std::string& name : reservedNodeNames())
        taken.insert(QString::fromStdString(name));
    for (ProxyNode& node : nodes) {
        if (!taken.contains(node.name())) {
            taken.insert(node.name());
            continue;
        }
        QString renamed;
        for (int i = 1; renamed.isEmpty() || taken.contains(renamed); ++i)
            renamed = node.name() + QStringLiteral(" (") + QString::number(i) + QLatin1Char(')');
        taken.insert(renamed);
        appLog(QStringLiteral("节点名称与已有名称相同，改为: %1 → %2").arg(node.name(), renamed));
        nlohmann::ordered_json entry = node.clashEntry();
        if (entry.is_object())
            entry["name"] = s(renamed);
        node = ProxyNode(node.id(), renamed, node.type(), node.server(), node.port(), node.uuid(), node.cipher(),
                         node.additionalParams(), std::move(entry));
    }
    return nodes;
}

}  // namespace app
