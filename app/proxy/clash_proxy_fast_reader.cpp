#include "proxy/clash_proxy_fast_reader.h"
#include "proxy/utf8_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// The text leaves the shapes that this reader knows (or YAML would refuse it).
struct NotMine
{
};

[[noreturn]] void decline() { throw NotMine{}; }

// Well inside the parser's own bounds, so that a text the parser would stop on is never accepted.
constexpr int kMaxDepth = ClashProxyReader::kMaxDepth / 2;
constexpr size_t kMaxValues = ClashProxyReader::kMaxValues / 2;
constexpr size_t kMaxScalarBytes = ClashProxyReader::kMaxScalarBytes / 2;
// This reader makes no copies (it declines aliases), and YAML's escapes make at most three bytes of
// two: the texts of a document of half the parser's byte bound stay under it.
constexpr size_t kMaxTextBytes = ClashProxyReader::kMaxBytes / 2;
// Keys are short; the parser finds a key's colon only within 1024 characters.
constexpr size_t kMaxKeyBytes = 256;

// Eight bytes that are all printable ASCII (0x20..0x7E).
bool printableAscii8(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;        // a byte under 0x20
    const std::uint64_t del = ((word ^ (ones * 0x7F)) - ones) & ~(word ^ (ones * 0x7F)) & highs;  // a 0x7F
    return ((word & highs) | below | del) == 0;
}

// Every character is one that the parser takes without complaint and that ends a line only as
// "\n" or "\r\n": no tab, no other control character, no invalid UTF-8, no byte-order mark after
// the start, no line or paragraph separator and no next-line character (YAML reads those three as
// line breaks).
bool knownCharacters(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            // Sixteen bytes at once, line breaks ("\n") included: signed compares put the bytes from
            // 0x80 up below 0x20 as well, so that only printable ASCII passes here.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i control = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
            const __m128i newline = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
            const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(newline, control), del)) == 0) {
                p += 16;
                continue;
            }
        }
#endif
        if (end - p >= 8 && printableAscii8(p)) {
            p += 8;
            continue;
        }
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x7F) {
            ++p;
            continue;
        }
        if (c == '\n') {
            ++p;
            continue;
        }
        if (c == '\r') {
            if (end - p < 2 || p[1] != '\n')
                return false;
            p += 2;
            continue;
        }
        if (c < 0x80)
            return false;
        int length = 0;
        std::uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        if (code <= 0x9F || (code >= 0xD800 && code <= 0xDFFF) || code == 0x2028 || code == 0x2029
            || code == 0xFEFF || code == 0xFFFE || code == 0xFFFF)
            return false;
        p += length;
    }
    return true;
}

// Bytes that a scan passes over without a second look, one table per kind of scalar; a zero stops
// the scan (line ends always do).
struct ByteClass
{
    bool ordinary[256];
    constexpr explicit ByteClass(const char* stops)
        : ordinary()
    {
        for (int i = 0; i < 256; ++i)
            ordinary[i] = true;
        ordinary[static_cast<unsigned char>('\n')] = false;
        ordinary[static_cast<unsigned char>('\r')] = false;
        for (const char* c = stops; *c; ++c)
            ordinary[static_cast<unsigned char>(*c)] = false;
    }
    bool operator()(char c) const { return ordinary[static_cast<unsigned char>(c)]; }
};
constexpr ByteClass kBlockPlainByte(": ");
constexpr ByteClass kFlowPlainByte(": ,[]{}");
constexpr ByteClass kSingleQuotedByte("'");
constexpr ByteClass kDoubleQuotedByte("\"\\");

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A new key of a map under construction, with its value null for now; a key the map has already
// is declined (the parser keeps the last value in the first place, which this reader does not
// copy).
Json& addKey(Json::object_t& map, std::string_view key)
{
    for (const auto& [known, value] : map) {
        if (known.size() == key.size() && known.front() == key.front()
            && std::memcmp(known.data(), key.data(), key.size()) == 0)
            decline();
    }
    auto& entries = static_cast<Json::object_t::Container&>(map);
    return entries.emplace_back(std::string(key), Json()).second;
}

// One pass over the text, line by line. Values are built only where a target is given (the
// "proxies" list); everything else is checked and passed over.
class Scanner
{
public:
    Scanner(const char* begin, const char* end)
        : _p(begin)
        , _end(end)
        , _line(begin)
    {
    }

    ClashProxyReader::Result document()
    {
        ClashProxyReader::Result result;
        if (!nextContentLine() || _indent != 0)
            decline();
        result.isMap = true;
        std::vector<std::string_view> keys;
        for (;;) {
            const std::string_view key = blockKey();
            for (const std::string_view seen : keys) {
                if (seen == key)
                    decline();
            }
            keys.push_back(key);
            count();
            if (key == "proxies") {
                Json list;
                blockValue(0, &list, 1);
                if (list.is_array()) {
                    result.hasProxiesList = true;
                    take(result, std::move(list));
                }
            } else {
                blockValue(0, nullptr, 1);
            }
            if (_eof)
                return result;
            if (_indent != 0)
                decline();
        }
    }

private:
    static void take(ClashProxyReader::Result& result, Json list)
    {
        bool allMaps = true;
        for (const Json& item : list) {
            if (!item.is_object()) {
                allMaps = false;
                break;
            }
        }
        if (allMaps) {
            result.entries = std::move(list);
            return;
        }
        for (Json& item : list) {
            if (item.is_object())
                result.entries.push_back(std::move(item));
            else
                ++result.skippedItems;
        }
    }

    void count()
    {
        if (++_values > kMaxValues)
            decline();
    }

    bool lineEndAt(const char* q) const { return q == _end || *q == '\n' || *q == '\r'; }
    bool blankOrLineEndAt(const char* q) const { return q == _end || *q == ' ' || *q == '\n' || *q == '\r'; }
    bool dashEntry() const { return *_p == '-' && blankOrLineEndAt(_p + 1); }

    void skipSpaces()
    {
        while (_p < _end && *_p == ' ')
            ++_p;
    }

    // From the start of a line to the first content of the next line that has any, past blank
    // lines and comment lines; false at the end of the text.
    bool nextContentLine()
    {
        for (;;) {
            if (_p == _end) {
                _eof = true;
                return false;
            }
            _line = _p;
            skipSpaces();
            if (_p == _end) {
                _eof = true;
                return false;
            }
            if (*_p == '\n' || *_p == '\r' || *_p == '#') {
                const void* lineEnd = std::memchr(_p, '\n', static_cast<size_t>(_end - _p));
                _p = lineEnd ? static_cast<const char*>(lineEnd) + 1 : _end;
                continue;
            }
            _indent = static_cast<int>(_p - _line);
            return true;
        }
    }

    // After a value: spaces, a comment that a space sets apart, the line's end; then on to the
    // next line with content.
    void finishLine()
    {
        skipSpaces();
        if (_p < _end && *_p == '#') {
            if (_p[-1] != ' ')
                decline();
            const void* lineEnd = std::memchr(_p, '\n', static_cast<size_t>(_end - _p));
            _p = lineEnd ? static_cast<const char*>(lineEnd) + 1 : _end;
        } else if (_p < _end) {
            if (*_p == '\r')
                ++_p;  // "\r\n": the character check lets no other carriage return through
            if (*_p != '\n')
                decline();
            ++_p;
        }
        nextContentLine();
    }

    // A character that may start a plain scalar here (more strictly than YAML: a "-" only before
    // a letter, a digit or a dot, a ":" only in a block value and before another character, never
    // a "?").
    bool plainStart(const char* q, bool blockValue = false) const
    {
        switch (*q) {
        case ':':
            return blockValue && q + 1 < _end && !blankOrLineEndAt(q + 1);  // "::1"
        case '-': {
            if (q + 1 == _end)
                return false;
            const char next = q[1];
            return (next >= '0' && next <= '9') || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')
                || next == '.';
        }
        case '?':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '#':
        case '&':
        case '*':
        case '!':
        case '|':
        case '>':
        case '\'':
        case '"':
        case '%':
        case '@':
        case '`':
        case ' ':
        case '\n':
        case '\r':
            return false;
        default:
            return true;
        }
    }

    static std::string_view trimmed(const char* start, const char* end)
    {
        while (end > start && end[-1] == ' ')
            --end;
        return {start, static_cast<size_t>(end - start)};
    }

    // A plain key of a block map at the current position, ending in ": " or ":" at the line's
    // end; afterwards the position is past the colon.
    std::string_view blockKey()
    {
        const char* start = _p;
        if (!plainStart(start))
            decline();
        if (_p == _line && _end - _p >= 3
            && (std::memcmp(_p, "---", 3) == 0 || std::memcmp(_p, "...", 3) == 0))
            decline();  // a document marker
        const char* q = start;
        for (;;) {
            while (q < _end && kBlockPlainByte(*q))
                ++q;
            if (lineEndAt(q) || static_cast<size_t>(q - start) > kMaxKeyBytes)
                decline();
            if (*q == ':' && blankOrLineEndAt(q + 1))
                break;
            if (*q == ' ' && q + 1 < _end && q[1] == '#')
                decline();
            ++q;
        }
        _p = q + 1;
        const std::string_view key = trimmed(start, q);
        if (key == "<<")
            decline();  // a merge key
        return key;
    }

    // A plain scalar of the block context; false when it ends in ": " (it is a key).
    bool blockPlain(std::string_view& text)
    {
        const char* start = _p;
        const char* q = start;
        bool key = false;
        for (;;) {
            while (_end - q >= 4 && kBlockPlainByte(q[0]) && kBlockPlainByte(q[1]) && kBlockPlainByte(q[2])
                   && kBlockPlainByte(q[3]))
                q += 4;
            while (q < _end && kBlockPlainByte(*q))
                ++q;
            if (lineEndAt(q))
                break;
            const char c = *q;
            if (c == ':' && blankOrLineEndAt(q + 1)) {
                key = true;
                break;
            }
            if (c == ' ' && q + 1 < _end && q[1] == '#')
                break;
            ++q;
        }
        if (static_cast<size_t>(q - start) > kMaxScalarBytes)
            decline();
        _p = q;
        text = trimmed(start, q);
        return !key;
    }

    // A plain scalar of the flow context; it ends before ",", "[", "]", "{", "}" or ": ".
    std::string_view flowPlain(size_t limit)
    {
        const char* start = _p;
        const char* q = start;
        for (;;) {
            while (_end - q >= 4 && kFlowPlainByte(q[0]) && kFlowPlainByte(q[1]) && kFlowPlainByte(q[2])
                   && kFlowPlainByte(q[3]))
                q += 4;
            while (q < _end && kFlowPlainByte(*q))
                ++q;
            if (lineEndAt(q))
                decline();  // the collection goes on over the next line
            const char c = *q;
            if (c == ':') {
                if (blankOrLineEndAt(q + 1))
                    break;
                const char next = q[1];
                if (next == ',' || next == '?' || next == '[' || next == ']' || next == '{' || next == '}')
                    decline();
            } else if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
                break;
            } else if (c == ' ' && q + 1 < _end && q[1] == '#') {
                decline();
            }
            ++q;
        }
        if (static_cast<size_t>(q - start) > limit)
            decline();
        _p = q;
        return trimmed(start, q);
    }

    static void putPlain(Json* out, std::string_view text)
    {
        if (out)
            *out = ClashProxyReader::plainScalar(text);
    }

    // 'text' on one line, with '' standing for '.
    void singleQuoted(Json* out)
    {
        const char* start = ++_p;
        const char* q = start;
        bool doubled = false;
        for (;;) {
            while (q < _end && kSingleQuotedByte(*q))
                ++q;
            if (lineEndAt(q))
                decline();
            if (*q == '\'') {
                if (q + 1 < _end && q[1] == '\'') {
                    doubled = true;
                    q += 2;
                    continue;
                }
                break;
            }
            ++q;
        }
        if (static_cast<size_t>(q - start) > kMaxScalarBytes)
            decline();
        _p = q + 1;
        if (!out)
            return;
        if (!doubled) {
            *out = std::string(start, q);
            return;
        }
        std::string text;
        text.reserve(static_cast<size_t>(q - start));
        for (const char* r = start; r < q; ++r) {
            text += *r;
            if (*r == '\'')
                ++r;
        }
        *out = std::move(text);
    }

    // "text" on one line, with YAML's backslash escapes.
    void doubleQuoted(Json* out)
    {
        const char* start = ++_p;
        const char* q = start;
        while (q < _end && kDoubleQuotedByte(*q))
            ++q;
        if (lineEndAt(q))
            decline();
        if (*q == '"') {
            if (static_cast<size_t>(q - start) > kMaxScalarBytes)
                decline();
            _p = q + 1;
            if (out)
                *out = std::string(start, q);
            return;
        }
        std::string text(start, q);
        for (;;) {
            if (lineEndAt(q))
                decline();
            const char c = *q;
            if (c == '"')
                break;
            if (c != '\\') {
                text += c;
                ++q;
                continue;
            }
            ++q;
            if (lineEndAt(q))
                decline();  // an escaped line break
            int digits = 0;
            switch (*q) {
            case '0': text += '\0'; break;
            case 'a': text += '\x07'; break;
            case 'b': text += '\x08'; break;
            case 't': text += '\x09'; break;
            case 'n': text += '\x0A'; break;
            case 'v': text += '\x0B'; break;
            case 'f': text += '\x0C'; break;
            case 'r': text += '\x0D'; break;
            case 'e': text += '\x1B'; break;
            case ' ': text += ' '; break;
            case '"': text += '"'; break;
            case '/': text += '/'; break;
            case '\\': text += '\\'; break;
            case 'N': text += "\xC2\x85"; break;
            case '_': text += "\xC2\xA0"; break;
            case 'L': text += "\xE2\x80\xA8"; break;
            case 'P': text += "\xE2\x80\xA9"; break;
            case 'x': digits = 2; break;
            case 'u': digits = 4; break;
            case 'U': digits = 8; break;
            default: decline();
            }
            ++q;
            if (digits == 0)
                continue;
            if (_end - q < digits)
                decline();
            std::uint32_t code = 0;
            for (int i = 0; i < digits; ++i) {
                const int value = hexDigit(q[i]);
                if (value < 0)
                    decline();
                code = (code << 4) | static_cast<std::uint32_t>(value);
            }
            if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                decline();
            utf8::appendCodePoint(text, code);
            q += digits;
        }
        if (static_cast<size_t>(q - start) > kMaxScalarBytes)
            decline();
        _p = q + 1;
        if (out)
            *out = std::move(text);
    }

    // A value that stays on the current line: a flow collection, a quoted or a plain scalar.
    void inlineValue(bool flow, Json* out, int depth)
    {
        switch (*_p) {
        case '{':
            flowMap(out, depth);
            return;
        case '[':
            flowList(out, depth);
            return;
        case '\'':
            count();
            singleQuoted(out);
            return;
        case '"':
            count();
            doubleQuoted(out);
            return;
        default:
            break;
        }
        if (!plainStart(_p, !flow))
            decline();
        count();
        std::string_view text;
        if (flow)
            text = flowPlain(kMaxScalarBytes);
        else if (!blockPlain(text))
            decline();  // "a: b: c"
        putPlain(out, text);
    }

    void flowMap(Json* out, int depth)
    {
        if (depth > kMaxDepth)
            decline();
        count();
        ++_p;
        Json::object_t* map = nullptr;
        if (out) {
            *out = Json::object();
            map = &out->get_ref<Json::object_t&>();
            map->reserve(depth <= 2 ? 16 : 4);
        }
        skipSpaces();
        if (lineEndAt(_p))
            decline();
        if (*_p == '}') {
            ++_p;
            return;
        }
        for (;;) {
            if (!plainStart(_p))
                decline();  // a quoted, flow or "?" key, or a stray comma
            const std::string_view key = flowPlain(kMaxKeyBytes);
            if (*_p != ':' || key == "<<")
                decline();  // a key without a value, or a merge key
            ++_p;
            count();
            Json* value = map ? &addKey(*map, key) : nullptr;
            skipSpaces();
            if (lineEndAt(_p))
                decline();
            if (*_p == ',' || *_p == '}')
                count();  // an empty value: null, already
            else
                inlineValue(true, value, depth + 1);
            if (flowItemEnds('}'))
                return;
        }
    }

    void flowList(Json* out, int depth)
    {
        if (depth > kMaxDepth)
            decline();
        count();
        ++_p;
        Json::array_t* list = nullptr;
        if (out) {
            *out = Json::array();
            list = &out->get_ref<Json::array_t&>();
        }
        skipSpaces();
        if (lineEndAt(_p))
            decline();
        if (*_p == ']') {
            ++_p;
            return;
        }
        for (;;) {
            Json* item = nullptr;
            if (list) {
                list->emplace_back();
                item = &list->back();
            }
            inlineValue(true, item, depth + 1);
            if (flowItemEnds(']'))  // "[a: b]" and the like are declined there
                return;
        }
    }

    // After an item of a flow collection on this line: true when the collection ends there (at its
    // closing bracket, after a trailing comma or not), false when another item follows the comma.
    bool flowItemEnds(char close)
    {
        skipSpaces();
        if (lineEndAt(_p))
            decline();
        if (*_p == ',') {
            ++_p;
            skipSpaces();
            if (lineEndAt(_p))
                decline();
            if (*_p != close)
                return false;
        } else if (*_p != close) {
            decline();
        }
        ++_p;
        return true;
    }

    // The value after the colon of a block map whose keys stand in column mapIndent. Afterwards
    // the position is at the next line with content.
    void blockValue(int mapIndent, Json* out, int depth)
    {
        skipSpaces();
        if (!lineEndAt(_p) && *_p != '#') {
            inlineValue(false, out, depth);
            finishLine();
            return;
        }
        finishLine();
        if (!_eof) {
            if (_indent > mapIndent) {
                if (dashEntry())
                    blockList(_indent, false, out, depth);
                else
                    blockMap(_indent, out, depth);
                return;
            }
            if (_indent == mapIndent && dashEntry()) {
                blockList(_indent, true, out, depth);  // a list in the key's own column
                return;
            }
        }
        count();  // nothing: null, as the target already is
    }

    // A block map whose keys stand in the given column; the position is at its first key.
    void blockMap(int indent, Json* out, int depth)
    {
        if (depth > kMaxDepth)
            decline();
        count();
        Json::object_t* map = nullptr;
        if (out) {
            *out = Json::object();
            map = &out->get_ref<Json::object_t&>();
            map->reserve(depth <= 2 ? 16 : 4);
        }
        for (;;) {
            const std::string_view key = blockKey();
            count();
            Json* value = map ? &addKey(*map, key) : nullptr;
            blockValue(indent, value, depth + 1);
            if (_eof || _indent < indent)
                return;
            if (_indent > indent)
                decline();
        }
    }

    // A block list whose dashes stand in the given column; the position is at its first dash.
    // A list in the column of its parent's keys ends at the first line without a dash.
    void blockList(int indent, bool inKeyColumn, Json* out, int depth)
    {
        if (depth > kMaxDepth)
            decline();
        count();
        Json::array_t* list = nullptr;
        if (out) {
            *out = Json::array();
            list = &out->get_ref<Json::array_t&>();
        }
        for (;;) {
            ++_p;  // the dash
            skipSpaces();
            if (lineEndAt(_p) || *_p == '#')
                decline();  // an empty item, or its value on the next lines
            Json* item = nullptr;
            if (list) {
                list->emplace_back();
                item = &list->back();
            }
            listItem(static_cast<int>(_p - _line), item, depth + 1);
            if (_eof || _indent < indent)
                return;
            if (_indent > indent)
                decline();
            if (!dashEntry()) {
                if (inKeyColumn)
                    return;
                decline();
            }
        }
    }

    // The item after "- ", starting in the given column: a map whose first key is on the dash's
    // line, or a value on that line.
    void listItem(int column, Json* out, int depth)
    {
        if (*_p == '-' && blankOrLineEndAt(_p + 1))
            decline();  // a list in a list
        if (*_p == '{' || *_p == '[' || *_p == '\'' || *_p == '"') {
            inlineValue(false, out, depth);
            finishLine();
            return;
        }
        if (!plainStart(_p))
            decline();
        const char* start = _p;
        std::string_view text;
        if (!blockPlain(text)) {
            _p = start;
            blockMap(column, out, depth);
            return;
        }
        count();
        putPlain(out, text);
        finishLine();
    }

    const char* _p;
    const char* _end;
    const char* _line;
    int _indent = 0;
    bool _eof = false;
    size_t _values = 0;
};

}  // namespace

std::optional<ClashProxyReader::Result> ClashProxyFastReader::read(std::string_view text)
{
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        text.remove_prefix(3);
    if (text.size() > kMaxTextBytes || !knownCharacters(text))
        return std::nullopt;
    try {
        Scanner scanner(text.data(), text.data() + text.size());
        return scanner.document();
    } catch (const NotMine&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace app
