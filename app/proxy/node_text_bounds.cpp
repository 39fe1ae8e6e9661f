/*
 * Measures and trims what a node carries as text; a refusal comes back as its reason, and an empty
 * string means that the node may stay. Share links go through checkTexts, which only reads the
 * node. Clash entries go through fitClashEntry, which changes the entry in place: the name and
 * alterId are settled first, then a recursive walk drops nulls and adds up the sizes, and last the
 * obfs options are looked at in what the walk has left.
 */
#include "proxy/node_text_bounds.h"

#include "proxy/proxy_node.h"
#include "proxy/subscription_codec.h"

#include <optional>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// The UTF-8 length of a text; counted only when the UTF-16 length leaves it in doubt.
size_t utf8Size(const QString& text)
{
    // 2730 units give 8190 and are answered without encoding; 2731 could reach 8193 and are
    // encoded. The estimate may be too high, which does no harm because the callers use the size
    // only when it passes the bound.
    if (static_cast<size_t>(text.size()) * 3 <= NodeTextBounds::kMaxTextBytes)
        return static_cast<size_t>(text.size()) * 3;  // at most three bytes per unit, within the bound anyway
    return subscription_codec::toUtf8(text).size();
}

QString tooLong(const QString& field, size_t bytes)
{
    return QStringLiteral("%1 过长 (%2 字节)").arg(field).arg(bytes);
}

// A key of a Clash entry as the log shows it: short and printable.
QString shownKey(std::string_view key)
{
    QString shown;
    // The cut at 40 bytes may fall inside a character, which then decodes to U+FFFD. Characters
    // outside the BMP are dropped, as isPrint() sees their surrogates one by one.
    for (const QChar c : QString::fromUtf8(key.data(), static_cast<qsizetype>(std::min<size_t>(key.size(), 40)))) {
        if (c.isPrint())
            shown += c;
    }
    return shown;
}

// Walks a value of a Clash entry: null members and items taken out, texts and keys measured.
class EntryFit
{
public:
    // False with the reason when a bound is passed.
    bool fit(Json& value, std::string_view key)
    {
        if (value.is_string()) {
            const size_t size = value.get_ref<const std::string&>().size();
            return count(size, key);
        }
        if (value.is_object()) {
            auto& members = value.get_ref<Json::object_t&>();
            for (auto it = members.begin(); it != members.end();) {
                if (it->second.is_null()) {
                    // erase() gives the following member, so the loop must not step on; the key of
                    // a null is not counted.
                    it = members.erase(it);
                    continue;
                }
                if (!count(it->first.size(), it->first) || !fit(it->second, it->first))
                    return false;
                ++it;
            }
            return true;
        }
        if (value.is_array()) {
            auto& items = value.get_ref<Json::array_t&>();
            std::erase_if(items, [](const Json& item) { return item.is_null(); });
            for (Json& item : items) {
                // Items have no key of their own, so a refusal names the list's.
                if (!fit(item, key))
                    return false;
            }
        }
        return true;
    }

    QString problem;

private:
    bool count(size_t size, std::string_view key)
    {
        if (size > NodeTextBounds::kMaxTextBytes) {
            problem = tooLong(shownKey(key), size);
            return false;
        }
        // Keys and texts share one sum through the whole recursion: a total of exactly 65536
        // passes, 65537 does not. An EntryFit therefore serves one entry only.
        _total += size;
        if (_total > NodeTextBounds::kMaxEntryBytes) {
            problem = QStringLiteral("条目过大 (超过 %1 字节)").arg(NodeTextBounds::kMaxEntryBytes);
            return false;
        }
        return true;
    }

    size_t _total = 0;
};

}  // namespace

QString NodeTextBounds::boundedName(const QString& name)
{
    if (name.size() <= kMaxNameChars)
        return name;
    // One unit is kept for the ellipsis: 199 + 1 = 200, or 198 + 1 when the 199th unit opens a
    // surrogate pair.
    qsizetype keep = kMaxNameChars - 1;
    if (name[keep - 1].isHighSurrogate())
        --keep;  // a character is never split
    return name.left(keep) + QChar(0x2026);
}

std::string NodeTextBounds::boundedName(std::string name)
{
    // A UTF-8 text has at least as many bytes as UTF-16 units.
    if (name.size() <= static_cast<size_t>(kMaxNameChars))
        return name;
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // 100 CJK characters are 300 bytes but 100 units, so they come back unchanged here.
    if (text.size() <= kMaxNameChars)
        return name;
    return subscription_codec::toUtf8(boundedName(text));
}

QString NodeTextBounds::checkTexts(const ProxyNode& node)
{
    const std::pair<const char*, const QString*> fields[] = {
        {"server", &node.server()}, {"uuid", &node.uuid()}, {"cipher", &node.cipher()}, {"type", &node.type()}};
    for (const auto& [field, text] : fields) {
        if (const size_t size = utf8Size(*text); size > kMaxTextBytes)
            return tooLong(QString::fromLatin1(field), size);
    }
    const Json& params = node.additionalParams();
    if (!params.is_object())
        return {};
    for (const auto& [key, value] : params.get_ref<const Json::object_t&>()) {
        if (key.size() > kMaxTextBytes)
            return tooLong(shownKey(key), key.size());
        if (value.is_string() && value.get_ref<const std::string&>().size() > kMaxTextBytes)
            return tooLong(shownKey(key), value.get_ref<const std::string&>().size());
    }
    return {};
}

std::optional<int> NodeTextBounds::alterId(const Json* value)
{
    if (!value || value->is_null())
        return 0;
    if (value->is_number_integer()) {
        // Compared at 64 bits before the narrowing to int, so 4294967296 is refused and not taken
        // as 0.
        if (value->is_number_unsigned())
            return value->get<std::uint64_t>() <= 65535 ? std::optional<int>(value->get<int>()) : std::nullopt;
        const std::int64_t number = value->get<std::int64_t>();
        return number >= 0 && number <= 65535 ? std::optional<int>(static_cast<int>(number)) : std::nullopt;
    }
    if (!value->is_string())
        return std::nullopt;
    std::string_view text = value->get_ref<const std::string&>();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    // Five digits give 99999 at most, so the sum below cannot overflow; 65536 to 99999 fail at the
    // final comparison.
    if (text.size() > 5)
        return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number <= 65535 ? std::optional<int>(number) : std::nullopt;
}

// On a refusal the entry may already be changed (name cut, alterId set, some nulls gone), so it is
// fit for use only when the result is empty.
QString NodeTextBounds::fitClashEntry(Json& entry, std::string_view type)
{
    if (!entry.is_object())
        return QStringLiteral("条目不是映射");
    if (auto name = entry.find("name"); name != entry.end() && name->is_string())
        *name = boundedName(std::move(name->get_ref<std::string&>()));
    if (type == "vmess") {
        const auto it = entry.find("alterId");
        const std::optional<int> id = alterId(it == entry.end() ? nullptr : &*it);
        if (!id)
            return QStringLiteral("alterId 不是整数");
        // A new member may move the others in memory, so the iterator is not used after this.
        if (it == entry.end())
            entry["alterId"] = *id;
        else
            *it = *id;
    }
    EntryFit walk;
    // The name was cut above; it is measured with the rest.
    if (!walk.fit(entry, "name"))
        return walk.problem;
    // The core's obfs plugin needs its mode; without one it refuses the entry, and with it the whole
    // configuration (a null plugin-opts left nothing).
    if (type == "ss" || type == "shadowsocks") {
        // Looked up only after the walk, whose erasing would make earlier iterators stale and
        // which has already removed a null mode. The comparison is exact: "HTTP" is refused.
        const auto plugin = entry.find("plugin");
        if (plugin != entry.end() && plugin->is_string() && plugin->get_ref<const std::string&>() == "obfs") {
            const auto opts = entry.find("plugin-opts");
            bool known = false;
            if (opts != entry.end() && opts->is_object()) {
                const auto mode = opts->find("mode");
                known = mode != opts->end() && mode->is_string() && (*mode == "http" || *mode == "tls");
            }
            if (!known)
                return QStringLiteral("obfs 插件缺少有效的 mode");
        }
    }
    return {};
}

}  // namespace app
