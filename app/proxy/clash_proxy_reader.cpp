/*
 * Turns the text of a Clash subscription into JSON proxy entries. The quick reader gets the first
 * try; when it gives no value, the whole text goes through libyaml. On that path Events holds a
 * single current event, and Builder walks it recursively: a call starts with the current event on
 * the first event of a value and leaves it on the last, so callers advance between values. Parts
 * that are not wanted are passed over, except anchored ones, which a later alias may need. Syntax
 * errors and exceeded bounds travel as exceptions, which readWithParser turns into the result's
 * error text and readDocument lets through to its caller.
 */
#include "proxy/clash_proxy_reader.h"

#include "proxy/clash_proxy_fast_reader.h"

#include "platform/reply_limits.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// Ties the reader's own byte bound to the one for subscription replies, so that changing one
// without the other stops the build.
static_assert(ClashProxyReader::kMaxBytes == size_t(ReplyLimits::kSubscriptionBytes));

// Ends the reading: a syntax error or a bound.
class StopReading : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Ends the reading and refuses the whole document: what it makes passes the bounds.
class TooMuch : public StopReading
{
public:
    TooMuch()
        : StopReading("YAML 内容过多")
    {
    }
};

// libyaml's event stream over one text; the current event stays valid until the next call.
class Events
{
public:
    // The parser keeps a pointer into the text and does not copy it, so the text must outlive this
    // object.
    explicit Events(std::string_view text)
    {
        yaml_parser_initialize(&_parser);
        yaml_parser_set_input_string(&_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Events()
    {
        if (_hasEvent)
            yaml_event_delete(&_event);
        yaml_parser_delete(&_parser);
    }
    // A copy would share the parser's buffers and the event's memory, and both destructors would
    // free them.
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Frees the previous event first, so views and pointers into it dangle after this call;
    // whatever is needed later must be copied out before. The returned reference is to the same
    // slot every time.
    yaml_event_t& next()
    {
        if (_hasEvent) {
            yaml_event_delete(&_event);
            // Cleared before parsing: if the parser fails and the throw below unwinds, the
            // destructor must not delete the old event a second time.
            _hasEvent = false;
        }
        if (!yaml_parser_parse(&_parser, &_event))
            throw StopReading(errorText());
        _hasEvent = true;
        return _event;
    }
    yaml_event_t& current() { return _event; }

private:
    std::string errorText() const
    {
        std::string text = _parser.problem ? _parser.problem : "syntax error";
        if (_parser.context) {
            text += " ";
            text += _parser.context;
        }
        text += " (第 " + std::to_string(_parser.problem_mark.line + 1) + " 行, 第 "
            + std::to_string(_parser.problem_mark.column + 1) + " 列)";
        return text;
    }

    yaml_parser_t _parser;
    yaml_event_t _event;
    bool _hasEvent = false;
};

// Plain comparison, so the bytes of UTF-8 names, negative where char is signed, are harmless and
// no locale takes part.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Succeeds when the whole text is consumed: from_chars stops quietly at the first character that
// does not fit, so "1g" in base 16 would otherwise pass as 1. Empty and out-of-range input give no
// value.
template <typename Number>
std::optional<Number> number(std::string_view digits, int base)
{
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(std::string_view t)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    size_t whole = 0;
    while (i < t.size() && isDigit(t[i])) {
        ++i;
        ++whole;
    }
    size_t fraction = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++fraction;
        }
    }
    // A digit is needed on at least one side of the point: "5." and ".5" pass, "." and "-" do not.
    if (whole == 0 && fraction == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        size_t exponent = 0;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return i == t.size();
}

}  // namespace

// Types an unquoted scalar. The order of the tests matters: fixed words, then prefixed hex and
// octal, then decimal integers, then floats, and text that fits none stays a string, so nothing is
// refused here.
Json ClashProxyReader::plainScalar(std::string_view t)
{
    // Most scalars are words that no rule below can take: settled by their first character.
    if (!t.empty()) {
        // This list must hold every character with which a rule below can begin; a new rule with
        // another first character would never be reached unless it is added here.
        const char c = t.front();
        if (!isDigit(c) && c != '-' && c != '+' && c != '.' && c != '~' && c != 'n' && c != 'N' && c != 't'
            && c != 'T' && c != 'f' && c != 'F')
            return std::string(t);
    }
    if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL")
        return nullptr;
    if (t == "true" || t == "True" || t == "TRUE")
        return true;
    if (t == "false" || t == "False" || t == "FALSE")
        return false;
    // Past the fixed words, what is left to try starts with a digit, a sign or a point; words such
    // as "node" or "trojan" end here as strings.
    const char first = t.front();
    if (!isDigit(first) && first != '-' && first != '+' && first != '.')
        return std::string(t);

    // "0x1F" gives 31 and "0o17" gives 15. A prefix with unfit digits, such as "0xZZ", stays text,
    // and so does a signed "-0x1F", which does not start with the zero.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o')) {
        if (const auto value = number<std::int64_t>(t.substr(2), t[1] == 'x' ? 16 : 8))
            return *value;
        return std::string(t);
    }
    std::string_view unsigned_ = t;
    if (first == '-' || first == '+')
        unsigned_.remove_prefix(1);
    bool digitsOnly = !unsigned_.empty();
    for (char c : unsigned_) {
        if (!isDigit(c)) {
            digitsOnly = false;
            break;
        }
    }
    if (digitsOnly) {
        // Applies to the digits after the sign, so "-012" is kept as text too, while a lone "0" is
        // a number. Text with a point or exponent does not come here: "01.5" becomes 1.5.
        if (unsigned_.size() > 1 && unsigned_.front() == '0')
            return std::string(t);  // "0123": kept as written
        // from_chars takes a leading minus but not a plus, so the plus is cut off: "+5" gives 5.
        // 9223372036854775807 still fits; one more is returned as text below.
        if (const auto value = number<std::int64_t>(first == '+' ? t.substr(1) : t, 10))
            return *value;
        return std::string(t);  // beyond 64 bits: kept as written
    }
    if (isCoreFloat(t)) {
        double value = 0;
        const auto [end, error] = std::from_chars(first == '+' ? t.data() + 1 : t.data(), t.data() + t.size(), value);
        // A float too large for a double, such as "1e999", fails here and stays text, while "1e3"
        // becomes 1000.0.
        if (error == std::errc() && end == t.data() + t.size() && std::isfinite(value))
            return value;
        return std::string(t);
    }
    if (t == ".inf" || t == ".Inf" || t == ".INF" || t == "+.inf" || t == "+.Inf" || t == "+.INF")
        return std::numeric_limits<double>::infinity();
    if (t == "-.inf" || t == "-.Inf" || t == "-.INF")
        return -std::numeric_limits<double>::infinity();
    if (t == ".nan" || t == ".NaN" || t == ".NAN")
        return std::numeric_limits<double>::quiet_NaN();
    return std::string(t);
}

namespace {

Json resolvePlain(std::string_view t) { return ClashProxyReader::plainScalar(t); }

// The tags that let even quoted text be typed by the plain rules. The tag does not force its own
// type: !!int "5" gives 5, but !!int abc stays "abc".
bool isCoreTag(std::string_view tag)
{
    return tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" || tag == "tag:yaml.org,2002:bool"
        || tag == "tag:yaml.org,2002:null";
}

// Copies the name, since the event that owns it is gone after the next call. A missing anchor
// becomes the empty string, which remember takes to mean none.
std::string anchorOf(const yaml_char_t* anchor)
{
    return anchor ? std::string(reinterpret_cast<const char*>(anchor)) : std::string();
}

// Holds the anchors and the running cost of one document, so a single Builder must serve all of
// it: with a fresh one, aliases to earlier parts would not resolve and the bounds would start
// over.
class Builder
{
public:
    explicit Builder(Events& events)
        : _events(events)
    {
    }

    // The value whose first event is the current one; afterwards the current event is its last.
    Json build(int depth)
    {
        if (depth > ClashProxyReader::kMaxDepth)
            throw StopReading("嵌套层数超过上限");
        // A reference to the shared slot: once a child is read it shows the child's event, so each
        // case copies the anchor out first.
        yaml_event_t& event = _events.current();
        switch (event.type) {
        case YAML_SCALAR_EVENT: {
            const std::string anchor = anchorOf(event.data.scalar.anchor);
            checkLength(event);
            // Counted before the text is copied, so a value beyond the bounds is never made.
            count(1, event.data.scalar.length);
            Json value = scalar(event);
            remember(anchor, value, Size{1, event.data.scalar.length});
            return value;
        }
        case YAML_ALIAS_EVENT: {
            const auto it = _anchors.find(anchorOf(event.data.alias.anchor));
            if (it == _anchors.end())
                throw StopReading("引用了未定义的锚点");
            // Counted before the copy is made: an alias costs what its anchor holds.
            count(it->second.size.values, it->second.size.bytes);
            return it->second.value;
        }
        case YAML_SEQUENCE_START_EVENT: {
            const std::string anchor = anchorOf(event.data.sequence_start.anchor);
            const Size before = made();
            count(1, 0);
            Json list = Json::array();
            // Each child leaves its own last event current, so the next call yields a sibling or
            // the end of this list; the ends of nested lists are consumed by the recursion.
            while (_events.next().type != YAML_SEQUENCE_END_EVENT)
                list.push_back(build(depth + 1));
            // Stored once the list is complete, so an alias inside the list to its own anchor is
            // not found, or finds an earlier anchor of that name. The cost covers all below it:
            // [ab, cd, ef] costs 4 values and 6 bytes, and each alias adds that again.
            remember(anchor, list, made() - before);
            return list;
        }
        case YAML_MAPPING_START_EVENT: {
            const std::string anchor = anchorOf(event.data.mapping_start.anchor);
            const Size before = made();
            count(1, 0);
            Json map = Json::object();
            // A proxy entry has a dozen keys or so: room for them at once, as the keys of an
            // ordered map are copied, not moved, whenever it grows.
            map.get_ref<Json::object_t&>().reserve(depth <= 2 ? 16 : 4);
            while (_events.next().type != YAML_MAPPING_END_EVENT) {
                yaml_event_t& keyEvent = _events.current();
                std::string key;
                bool merge = false;
                if (keyEvent.type == YAML_SCALAR_EVENT) {
                    checkLength(keyEvent);
                    count(1, keyEvent.data.scalar.length);
                    // Keys keep their text and are not typed: the key 443 becomes "443" and null
                    // becomes "null".
                    key.assign(reinterpret_cast<const char*>(keyEvent.data.scalar.value), keyEvent.data.scalar.length);
                    // A quoted "<<" is an ordinary key.
                    merge = key == "<<" && keyEvent.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                    if (keyEvent.data.scalar.anchor)
                        remember(anchorOf(keyEvent.data.scalar.anchor), Json(key), Size{1, key.size()});
                } else {
                    const Json complexKey = build(depth + 1);
                    // Object keys must be strings, so other keys are written out as JSON: [a, b]
                    // becomes ["a","b"], and an alias to the number 5 becomes "5".
                    key = complexKey.is_string() ? complexKey.get<std::string>() : complexKey.dump();
                }
                _events.next();
                Json value = build(depth + 1);
                if (merge)
                    mergeInto(map, value);
                else
                    map[key] = std::move(value);
            }
            remember(anchor, map, made() - before);
            return map;
        }
        default:
            throw StopReading("意外的 YAML 事件");
        }
    }

    // Passes over the value whose first event is the current one; only anchored values are built.
    void skip(int depth)
    {
        if (depth > ClashProxyReader::kMaxDepth)
            throw StopReading("嵌套层数超过上限");
        yaml_event_t& event = _events.current();
        switch (event.type) {
        case YAML_SCALAR_EVENT:
            if (event.data.scalar.anchor)
                build(depth);
            return;
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
            const bool anchored = event.type == YAML_SEQUENCE_START_EVENT ? event.data.sequence_start.anchor != nullptr
                                                                           : event.data.mapping_start.anchor != nullptr;
            if (anchored) {
                build(depth);
                return;
            }
            // Taken before the loop, as the next event overwrites the slot that event refers to.
            const yaml_event_type_t end =
                event.type == YAML_SEQUENCE_START_EVENT ? YAML_SEQUENCE_END_EVENT : YAML_MAPPING_END_EVENT;
            while (_events.next().type != end)
                skip(depth + 1);
            return;
        }
        // An alias ends up here and is not looked up, so one with an unknown anchor does no harm
        // in a skipped part.
        default:
            return;
        }
    }

private:
    // What a value costs: the values made and the bytes of their texts.
    struct Size
    {
        size_t values = 0;
        size_t bytes = 0;
        // Both totals only grow, so subtracting an earlier snapshot cannot wrap around.
        Size operator-(const Size& other) const { return {values - other.values, bytes - other.bytes}; }
    };

    struct Anchored
    {
        Json value;
        Size size;
    };

    Size made() const { return {_values, _bytes}; }

    void count(size_t values, size_t bytes)
    {
        _values += values;
        _bytes += bytes;
        // Exactly reaching a bound is still allowed.
        if (_values > ClashProxyReader::kMaxValues || _bytes > ClashProxyReader::kMaxBytes)
            throw TooMuch();
    }

    void remember(const std::string& anchor, const Json& value, Size size)
    {
        // An anchor name used again replaces the earlier value, so an alias gets the latest one
        // before it.
        if (!anchor.empty())
            _anchors[anchor] = Anchored{value, size};
    }

    static void checkLength(const yaml_event_t& event)
    {
        if (event.data.scalar.length > ClashProxyReader::kMaxScalarBytes)
            throw StopReading("YAML 文本值过长");
    }

    static Json scalar(const yaml_event_t& event)
    {
        const size_t length = event.data.scalar.length;
        const std::string_view text(reinterpret_cast<const char*>(event.data.scalar.value), length);
        if (event.data.scalar.tag) {
            const std::string_view tag(reinterpret_cast<const char*>(event.data.scalar.tag));
            return isCoreTag(tag) ? resolvePlain(text) : Json(std::string(text));
        }
        // Style decides for untagged text: 443 is a number, "443" in quotes a string; an empty
        // plain scalar is null, an empty quoted one an empty string.
        if (event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE)
            return resolvePlain(text);
        return std::string(text);
    }

    // A merge key: the keys of the merged map (or maps, the earlier ones first) that the map does
    // not have yet; keys written in the map itself win, before or after the merge key.
    static void mergeInto(Json& map, const Json& merged)
    {
        // Sources that are not maps are passed over without an error.
        const auto mergeOne = [&](const Json& source) {
            if (!source.is_object())
                return;
            for (const auto& [k, v] : source.items()) {
                if (!map.contains(k))
                    map[k] = v;
            }
        };
        if (merged.is_array()) {
            for (const auto& item : merged)
                mergeOne(item);
        } else {
            mergeOne(merged);
        }
    }

    Events& _events;
    std::unordered_map<std::string, Anchored> _anchors;
    size_t _values = 0;
    size_t _bytes = 0;
};

}  // namespace

// Reads the first document whole, with no skipping and no catching: errors and exceeded bounds
// reach the caller as exceptions, and nothing partial is returned.
Json ClashProxyReader::readDocument(std::string_view text)
{
    Events events(text);
    Builder builder(events);
    events.next();  // stream start
    if (events.next().type != YAML_DOCUMENT_START_EVENT)
        return nullptr;  // an empty stream
    events.next();
    return builder.build(0);
}

ClashProxyReader::Result ClashProxyReader::read(std::string_view text)
{
    if (std::optional<Result> quick = ClashProxyFastReader::read(text))
        return std::move(*quick);
    return readWithParser(text);
}

// The result lives outside the try block, so what was gathered before an error is still there to
// return.
ClashProxyReader::Result ClashProxyReader::readWithParser(std::string_view text)
{
    Result result;
    try {
        Events events(text);
        Builder builder(events);
        events.next();  // stream start
        if (events.next().type != YAML_DOCUMENT_START_EVENT)
            return result;  // an empty stream
        if (events.next().type != YAML_MAPPING_START_EVENT)
            return result;
        result.isMap = true;
        if (events.current().data.mapping_start.anchor) {
            // An anchored top level: built whole, as rare as it is.
            const Json document = builder.build(0);
            const auto proxies = document.find("proxies");
            if (proxies != document.end() && proxies->is_array()) {
                result.hasProxiesList = true;
                for (const auto& item : *proxies) {
                    if (item.is_object())
                        result.entries.push_back(item);
                    else
                        ++result.skippedItems;
                }
            }
            return result;
        }
        while (events.next().type != YAML_MAPPING_END_EVENT) {
            const yaml_event_t& keyEvent = events.current();
            bool isProxies = false;
            if (keyEvent.type == YAML_SCALAR_EVENT) {
                const std::string_view key(reinterpret_cast<const char*>(keyEvent.data.scalar.value),
                                           keyEvent.data.scalar.length);
                // Settled before the next event, as key points into the current one. The first
                // "proxies" that is a list wins; one holding something else leaves the way open
                // for a later one.
                isProxies = key == "proxies" && !result.hasProxiesList;
                if (keyEvent.data.scalar.anchor)
                    builder.build(1);
            } else {
                builder.skip(1);
            }
            const yaml_event_t& value = events.next();
            if (!isProxies) {
                builder.skip(1);
                continue;
            }
            const auto take = [&](Json item) {
                if (item.is_object())
                    result.entries.push_back(std::move(item));
                else
                    ++result.skippedItems;
            };
            if (value.type == YAML_SEQUENCE_START_EVENT && !value.data.sequence_start.anchor) {
                // Streamed item by item, so that the entries read before an error are kept.
                result.hasProxiesList = true;
                // Depth 2 because the top map is 0 and the list is 1, the same depth these items
                // have when the document is built whole.
                while (events.next().type != YAML_SEQUENCE_END_EVENT)
                    take(builder.build(2));
                continue;
            }
            // Reached by an anchored list, whose complete value must be remembered, by an alias to
            // a list, and by values that are not lists. An error inside such a list loses all its
            // entries.
            Json list = builder.build(1);
            if (list.is_array()) {
                result.hasProxiesList = true;
                for (auto& item : list)
                    take(std::move(item));
            }
        }
    } catch (const TooMuch& error) {
        // Nothing of it is taken: the entries read so far may hold most of what was made.
        result.error = QString::fromUtf8(error.what());
        result.entries = Json::array();
        result.skippedItems = 0;
        result.refused = true;
    } catch (const StopReading& error) {
        result.error = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

}  // namespace app
