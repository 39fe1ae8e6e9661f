#include "proxy/yaml_scalar.h"
#include "proxy/utf8_text.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace app::yaml {

namespace {

using utf8::kInvalid;
using utf8::nextCodePoint;

// Characters beyond ASCII that YAML prints as they are: no C1 controls, no line or paragraph
// separators, no byte-order mark and no non-characters.
constexpr bool isSafeNonAscii(char32_t cp)
{
    if (cp < 0xA0)
        return false;
    if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF)
        return false;
    return cp != kInvalid;
}

constexpr bool isAsciiLetter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
constexpr bool isAsciiDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Characters that may follow the first one of a plain scalar. Everything that can open a comment,
// a mapping value, an anchor, an alias, a tag, a flow collection, a quoted scalar or an escape is
// left out, as are tabs and every control character.
constexpr bool isSafeInner(char32_t cp)
{
    if (isAsciiLetter(cp) || isAsciiDigit(cp))
        return true;
    switch (cp) {
    case ' ': case '_': case '-': case '.': case '/': case '+': case '=': case ',': case '(':
    case ')': case '@': case '~': case '$': case '^': case '?': case '!': case '%': case ';':
        return true;
    default:
        return isSafeNonAscii(cp);
    }
}

// isSafeInner for each ASCII character, looked up while the text stays ASCII.
struct AsciiTable
{
    bool safeInner[128];
    // Printable ASCII that stands for itself between double quotes (bytes beyond ASCII are false).
    bool quotedAsIs[256];
    constexpr AsciiTable()
        : safeInner()
        , quotedAsIs()
    {
        for (char32_t c = 0; c < 128; ++c) {
            safeInner[c] = isSafeInner(c);
            quotedAsIs[c] = c >= 0x20 && c != 0x7F && c != '"' && c != '\\';
        }
    }
};
constexpr AsciiTable kAscii;

// The first character: a letter, "_", "/", "$" or a printable character beyond ASCII. Digits, signs
// and dots are left out so that no number, date or ".inf"-like word is ever written plain, and every
// indicator character is left out with them.
bool isSafeFirst(char32_t cp)
{
    return isAsciiLetter(cp) || cp == '_' || cp == '/' || cp == '$' || isSafeNonAscii(cp);
}

bool isReservedWord(std::string_view text)
{
    static constexpr std::array<std::string_view, 9> words = {
        "y", "n", "yes", "no", "on", "off", "true", "false", "null"};
    if (text.empty() || text.size() > 5)
        return false;
    switch (text.front() | 0x20) {  // the first letter of every word, either case
    case 'y': case 'n': case 'o': case 't': case 'f':
        break;
    default:
        return false;
    }
    for (std::string_view word : words) {
        if (word.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) {
            const char c = text[i];
            same = ((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c) == word[i];
        }
        if (same)
            return true;
    }
    return false;
}

void appendHex(std::string& out, const char* format, unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

void appendFlow(std::string& out, const nlohmann::ordered_json& value)
{
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::string:
        appendQuoted(out, value.get_ref<const std::string&>());
        return;
    case nlohmann::ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            appendFlow(out, item);
        }
        out += ']';
        return;
    }
    case nlohmann::ordered_json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            appendQuoted(out, k);
            out += ": ";
            appendFlow(out, v);
        }
        out += '}';
        return;
    }
    default:
        appendScalar(out, value);
    }
}

}  // namespace

bool isPlainSafe(std::string_view text)
{
    if (text.empty())
        return false;
    size_t pos = 0;
    if (!isSafeFirst(nextCodePoint(text, pos)))
        return false;
    while (pos < text.size()) {
        // Runs of ASCII, the bulk of every text, go byte by byte through the table.
        while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
            if (!kAscii.safeInner[static_cast<unsigned char>(text[pos])])
                return false;
            ++pos;
        }
        if (pos >= text.size())
            break;
        // Three-byte characters led by E3..EC or EE (U+3000..U+CFFF, U+E000..U+EFFF: CJK, kana, Hangul)
        // are all printable and none of the excluded ones; their continuation bytes are checked here.
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        if (((lead >= 0xE3 && lead <= 0xEC) || lead == 0xEE) && pos + 2 < text.size()
            && (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80
            && (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80) {
            pos += 3;
            continue;
        }
        if (!isSafeInner(nextCodePoint(text, pos)))
            return false;
    }
    // A blank may not end the text; no character sequence beyond ASCII ends with the blank's byte.
    if (text.back() == ' ')
        return false;
    return !isReservedWord(text);
}

void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    size_t pos = 0;
    while (pos < text.size()) {
        // A run of printable ASCII that needs no escape is copied at once.
        size_t plainEnd = pos;
        while (plainEnd < text.size() && kAscii.quotedAsIs[static_cast<unsigned char>(text[plainEnd])])
            ++plainEnd;
        if (plainEnd != pos) {
            out.append(text.substr(pos, plainEnd - pos));
            pos = plainEnd;
            continue;
        }
        const size_t start = pos;
        const char32_t cp = nextCodePoint(text, pos);
        switch (cp) {
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        if (cp == kInvalid) {
            out += "\\uFFFD";
        } else if (cp < 0x20 || cp == 0x7F) {
            appendHex(out, "\\x%02X", static_cast<unsigned>(cp));
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (!isSafeNonAscii(cp)) {
            appendHex(out, "\\u%04X", static_cast<unsigned>(cp));
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    out += '"';
}

std::string quoted(std::string_view text)
{
    std::string out;
    appendQuoted(out, text);
    return out;
}

void appendString(std::string& out, std::string_view text)
{
    if (isPlainSafe(text))
        out += text;
    else
        appendQuoted(out, text);
}

std::string stringScalar(std::string_view text)
{
    std::string out;
    appendString(out, text);
    return out;
}

void appendScalar(std::string& out, const nlohmann::ordered_json& value)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Type::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Type::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    case Type::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case Type::number_float: {
        const double d = value.get<double>();
        if (std::isnan(d))
            out += ".nan";
        else if (std::isinf(d))
            out += d > 0 ? ".inf" : "-.inf";
        else
            out += value.dump();
        return;
    }
    case Type::array:
    case Type::object:
        appendFlow(out, value);
        return;
    case Type::null:
    default:
        out += "\"\"";
        return;
    }
}

std::string scalar(const nlohmann::ordered_json& value)
{
    std::string out;
    appendScalar(out, value);
    return out;
}

}  // namespace app::yaml
