#include "proxy/subscription_codec.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <tmmintrin.h>
#define PENDRIX_BASE64_SSSE3 1
#endif

namespace app::subscription_codec {
namespace {

// Value of a Base64 character in either alphabet; -1 for anything else.
struct Base64Table
{
    signed char values[128];
    constexpr Base64Table()
        : values()
    {
        for (int i = 0; i < 128; ++i)
            values[i] = -1;
        for (int i = 0; i < 26; ++i) {
            values['A' + i] = static_cast<signed char>(i);
            values['a' + i] = static_cast<signed char>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            values['0' + i] = static_cast<signed char>(52 + i);
        values['+'] = values['-'] = 62;
        values['/'] = values['_'] = 63;
    }
};
constexpr Base64Table kBase64;

#if defined(PENDRIX_BASE64_SSSE3)
// Whole blocks of sixteen Base64 characters (either alphabet) decoded into twelve bytes each with
// SSSE3, until a block that holds anything else (white space, fill, a stray character) or the end;
// the number of blocks. The caller goes on group by group from there.
__attribute__((target("ssse3"))) qsizetype decodeBlocksSsse3(const char16_t* p, const char16_t* end, char* o)
{
    // A character is valid when the classes its high nibble allows meet those its low nibble allows:
    // 1 "+-/" (0x2B 0x2D 0x2F), 2 digits, 4 "A"-"O", 8 "P"-"Z", 16 "_", 32 "a"-"o", 64 "p"-"z".
    const __m128i highClasses = _mm_setr_epi8(0, 0, 1, 2, 4, 8 | 16, 32, 64, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i lowClasses = _mm_setr_epi8(2 | 8 | 64, 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 32 | 64,
                                             2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 32 | 64,
                                             2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 32 | 64, 2 | 4 | 8 | 32 | 64,
                                             4 | 8 | 32 | 64, 1 | 4 | 32, 4 | 32, 1 | 4 | 32, 4 | 32, 1 | 4 | 16 | 32);
    // The value is the character plus an offset chosen by the high nibble; "+-/" by the low nibble,
    // "_" on its own.
    const __m128i highOffsets = _mm_setr_epi8(0, 0, 0, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i symbolOffsets = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62 - '+', 0, 62 - '-', 0, 63 - '/');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi8(2);
    const __m128i underscore = _mm_set1_epi8('_');
    const __m128i underscoreOffset = _mm_set1_epi8(static_cast<char>((63 - '_') - (-65)));
    const __m128i pairFactors = _mm_set1_epi32(0x01400140);
    const __m128i groupFactors = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qsizetype blocks = 0;
    for (; end - p >= 16; p += 16, o += 12, ++blocks) {
        // As bytes: a character beyond 0xFF becomes 0xFF, one beyond 0x7FFF becomes 0; neither is valid.
        const __m128i c = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(c, 4), nibble);
        const __m128i low = _mm_and_si128(c, nibble);
        const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(highClasses, high), _mm_shuffle_epi8(lowClasses, low));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(classes, zero)) != 0)
            break;
        __m128i offsets = _mm_shuffle_epi8(highOffsets, high);
        offsets = _mm_add_epi8(offsets, _mm_and_si128(_mm_cmpeq_epi8(high, two), _mm_shuffle_epi8(symbolOffsets, low)));
        offsets = _mm_add_epi8(offsets, _mm_and_si128(_mm_cmpeq_epi8(c, underscore), underscoreOffset));
        const __m128i values = _mm_add_epi8(c, offsets);
        // Four six-bit values into three bytes: pairs into twelve bits, pairs of those into 24.
        const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(values, pairFactors), groupFactors);
        const __m128i bytes = _mm_shuffle_epi8(groups, order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), bytes);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
        std::memcpy(o + 8, &last, 4);
    }
    return blocks;
}

bool hasSsse3()
{
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

// One pass over the text. With skipBlanks, white space is dropped and a missing fill accepted;
// otherwise the characters plus extraFill appended "=" must form whole groups with correct fill.
std::optional<QByteArray> decodeGroups(QStringView text, bool skipBlanks, int extraFill)
{
    QByteArray out;
    out.resize(text.size() / 4 * 3 + 3);
    char* o = out.data();
    quint32 buffer = 0;
    qsizetype chars = 0;
    qsizetype fill = extraFill;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        // Whole groups of four Base64 characters, the bulk of any text, go four at a time until a
        // character that is not one of them (white space, fill, a stray character) or the end.
        if (chars % 4 == 0 && fill == extraFill) {
#if defined(PENDRIX_BASE64_SSSE3)
            if (end - p >= 16 && hasSsse3()) {
                const qsizetype blocks = decodeBlocksSsse3(p, end, o);
                p += blocks * 16;
                o += blocks * 12;
                chars += blocks * 16;
            }
#endif
            while (end - p >= 4 && (p[0] | p[1] | p[2] | p[3]) < 128) {
                // A character outside the alphabet (-1) makes the whole group negative.
                const qint32 group = (qint32(kBase64.values[p[0]]) << 18) | (qint32(kBase64.values[p[1]]) << 12)
                    | (qint32(kBase64.values[p[2]]) << 6) | qint32(kBase64.values[p[3]]);
                if (group < 0)
                    break;
                *o++ = static_cast<char>(group >> 16);
                *o++ = static_cast<char>(group >> 8);
                *o++ = static_cast<char>(group);
                p += 4;
                chars += 4;
            }
            if (p == end)
                break;
        }
        const char16_t c = *p++;
        if (c == u'=') {
            ++fill;
            continue;
        }
        if (skipBlanks && (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t' || c == u'\f' || c == u'\v'))
            continue;
        if (fill > extraFill || c >= 128 || kBase64.values[c] < 0)
            return std::nullopt;  // data after the fill, or no Base64 character
        buffer = (buffer << 6) | static_cast<quint32>(kBase64.values[c]);
        if (++chars % 4 == 0) {
            *o++ = static_cast<char>(buffer >> 16);
            *o++ = static_cast<char>(buffer >> 8);
            *o++ = static_cast<char>(buffer);
            buffer = 0;
        }
    }
    const int rest = static_cast<int>(chars % 4);
    if (rest == 1 || fill > 2)
        return std::nullopt;
    if (!skipBlanks && (chars + fill) % 4 != 0)
        return std::nullopt;
    if (rest == 2) {
        *o++ = static_cast<char>(buffer >> 4);
    } else if (rest == 3) {
        *o++ = static_cast<char>(buffer >> 10);
        *o++ = static_cast<char>(buffer >> 2);
    }
    out.truncate(o - out.constData());
    return out;
}

// Value of a hexadecimal digit, either case; -1 for anything else.
struct HexTable
{
    signed char values[128];
    constexpr HexTable()
        : values()
    {
        for (int i = 0; i < 128; ++i)
            values[i] = -1;
        for (int i = 0; i < 10; ++i)
            values['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i)
            values['a' + i] = values['A' + i] = static_cast<signed char>(10 + i);
    }
};
constexpr HexTable kHex;

int hexValue(char16_t c)
{
    return c < 128 ? kHex.values[c] : -1;
}

// The longest text that decodeUtf8 decodes itself.
constexpr qsizetype kShortUtf8 = 256;

// Strict UTF-8 to UTF-16 as Qt's stateless decoder reads it: a leading byte-order mark is dropped;
// an overlong form, a surrogate, a value beyond U+10FFFF, a stray or missing continuation byte
// fails. Writes at most bytes.size() units; the number written, or -1 on failure.
qsizetype decodeShortUtf8(QByteArrayView bytes, char16_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    char16_t* const start = out;
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p != end) {
        const unsigned c = *p;
        if (c < 0x80) {
            *out++ = static_cast<char16_t>(c);
            ++p;
        } else if (c < 0xC2) {
            return -1;  // a continuation byte without a lead, or an overlong two-byte form
        } else if (c < 0xE0) {
            if (end - p < 2 || !continuation(p[1]))
                return -1;
            *out++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]))
                return -1;
            if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
                return -1;  // overlong, or a surrogate
            *out++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else if (c < 0xF5) {
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]))
                return -1;
            if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
                return -1;  // overlong, or beyond U+10FFFF
            const char32_t full = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            *out++ = QChar::highSurrogate(full);
            *out++ = QChar::lowSurrogate(full);
            p += 4;
        } else {
            return -1;
        }
    }
    return out - start;
}

}  // namespace

std::optional<QByteArray> decodeBase64(QStringView text)
{
    return decodeGroups(text, false, 0);
}

std::optional<QByteArray> decodeBase64Padded(QStringView text)
{
    return decodeGroups(text, false, static_cast<int>((4 - text.size() % 4) % 4));
}

std::optional<QByteArray> decodeBase64Document(QStringView text)
{
    std::optional<QByteArray> bytes = decodeGroups(text, true, 0);
    if (bytes && bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

qsizetype indexOf(QStringView text, char16_t c, qsizetype from)
{
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* p = begin + std::clamp<qsizetype>(from, 0, text.size());
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
    // Thirty-two characters a round while none of them matches, then eight at a time.
    for (; end - p >= 32; p += 32) {
        const auto match = [&](int at) {
            return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), needle);
        };
        const __m128i any = _mm_or_si128(_mm_or_si128(match(0), match(8)), _mm_or_si128(match(16), match(24)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; end - p >= 8; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle)));
        if (mask != 0)
            return (p - begin) + std::countr_zero(mask) / 2;
    }
#endif
    for (; p < end; ++p) {
        if (*p == c)
            return p - begin;
    }
    return -1;
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Short texts (names, credentials) are decoded here; Qt's decoder, which reads long runs of ASCII
    // many bytes at a time, takes documents. Both are strict and drop a leading byte-order mark.
    if (bytes.size() <= kShortUtf8) {
        QString text(bytes.size(), Qt::Uninitialized);
        char16_t* const out = reinterpret_cast<char16_t*>(text.data());
        const qsizetype length = decodeShortUtf8(bytes, out);
        if (length < 0)
            return std::nullopt;
        text.truncate(length);
        return text;
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> percentDecode(QStringView text, bool plusAsBlank)
{
    bool plain = true;
    for (const QChar c : text) {
        if (c == u'%' || (plusAsBlank && c == u'+') || c.unicode() > 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toString();
    // Each character gives at most three bytes (a character beyond ASCII in UTF-8); an escape of three
    // characters gives one.
    QVarLengthArray<char, 256> bytes(text.size() * 3);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1].unicode());
            const int low = hexValue(text[i + 2].unicode());
            if (high < 0 || low < 0)
                return std::nullopt;
            *out++ = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (plusAsBlank && c == u'+') {
            *out++ = ' ';
        } else if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else {
            // Characters outside ASCII stand for themselves; take their UTF-8 form.
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            const std::string utf8 = toUtf8(text.mid(i, end - i));
            out = std::copy(utf8.begin(), utf8.end(), out);
            i = end - 1;
        }
    }
    const QByteArrayView decoded(bytes.data(), out - bytes.data());
    if (decoded.size() > kShortUtf8)
        return decodeUtf8(decoded);
    QString result(decoded.size(), Qt::Uninitialized);
    const qsizetype length = decodeShortUtf8(decoded, reinterpret_cast<char16_t*>(result.data()));
    if (length < 0)
        return std::nullopt;
    result.truncate(length);
    return result;
}

std::string toUtf8(QStringView text)
{
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    // ASCII, the usual case, is copied as it is met; the rest is measured exactly first, so that a
    // short text stays in the string's own buffer.
    std::string out(static_cast<size_t>(text.size()), '\0');
    qsizetype ascii = 0;
    for (; ascii < text.size() && begin[ascii] < 0x80; ++ascii)
        out[static_cast<size_t>(ascii)] = static_cast<char>(begin[ascii]);
    if (ascii == text.size())
        return out;
    size_t length = static_cast<size_t>(ascii);
    for (const char16_t* p = begin + ascii; p != end; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && p + 1 != end && QChar::isLowSurrogate(p[1])) {
            length += 4;
            ++p;
        } else {
            length += QChar::isSurrogate(c) ? 1 : 3;  // a lone surrogate becomes "?"
        }
    }
    out.resize(length);
    char* o = out.data() + ascii;
    const auto put = [&](char32_t c) { *o++ = static_cast<char>(c); };
    for (qsizetype i = ascii; i < text.size(); ++i) {
        const char32_t c = text[i].unicode();
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t full = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
            put(0xF0 | (full >> 18));
            put(0x80 | ((full >> 12) & 0x3F));
            put(0x80 | ((full >> 6) & 0x3F));
            put(0x80 | (full & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            put('?');  // a lone surrogate, as QString::toUtf8() writes it
        } else {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return out;
}

nlohmann::ordered_json FlatJsonValue::toJson() const
{
    using Json = nlohmann::ordered_json;
    switch (kind) {
    case Kind::Text:
        return Json(std::string(text));
    case Kind::Boolean:
        return Json(boolean);
    case Kind::Integer:
        return Json(integer);
    case Kind::Unsigned:
        return Json(unsignedValue);
    case Kind::Null:
        break;
    }
    return Json(nullptr);
}

bool readFlatJsonMembers(std::string_view text, FlatJsonMembers& members)
{
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    const auto at = [&](char c) { return i < text.size() && text[i] == c; };
    const auto word = [&](std::string_view w) {
        if (text.substr(i, w.size()) != w)
            return false;
        i += w.size();
        return true;
    };
    // A text between quotes, without escapes or control characters.
    const auto string = [&]() -> std::optional<std::string_view> {
        if (!at('"'))
            return std::nullopt;
        const size_t start = ++i;
        for (; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"')
                return text.substr(start, i++ - start);
            if (c == '\\' || c < 0x20)
                return std::nullopt;
        }
        return std::nullopt;
    };
    // An integer as JSON writes it: no "+", no leading zero; fractions and exponents are left out.
    const auto integer = [&](FlatJsonValue& value) {
        const bool negative = at('-');
        if (negative)
            ++i;
        const size_t start = i;
        std::uint64_t number = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            number = number * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        const size_t digits = i - start;
        if (digits == 0 || digits > 18 || (text[start] == '0' && digits > 1))
            return false;
        if (negative) {
            value.kind = FlatJsonValue::Kind::Integer;
            value.integer = -static_cast<std::int64_t>(number);
        } else {
            value.kind = FlatJsonValue::Kind::Unsigned;
            value.unsignedValue = number;
        }
        return true;
    };

    members.clear();
    skipBlanks();
    if (!at('{'))
        return false;
    ++i;
    skipBlanks();
    if (at('}')) {
        ++i;
    } else {
        while (true) {
            skipBlanks();
            const std::optional<std::string_view> key = string();
            if (!key)
                return false;
            skipBlanks();
            if (!at(':'))
                return false;
            ++i;
            skipBlanks();
            FlatJsonValue value;
            if (at('"')) {
                const std::optional<std::string_view> member = string();
                if (!member)
                    return false;
                value.kind = FlatJsonValue::Kind::Text;
                value.text = *member;
            } else if (word("true")) {
                value.kind = FlatJsonValue::Kind::Boolean;
                value.boolean = true;
            } else if (word("false")) {
                value.kind = FlatJsonValue::Kind::Boolean;
            } else if (word("null")) {
                value.kind = FlatJsonValue::Kind::Null;
            } else if (!integer(value)) {
                return false;
            }
            members.append(FlatJsonMember{*key, value});
            skipBlanks();
            if (at(',')) {
                ++i;
                continue;
            }
            if (!at('}'))
                return false;
            ++i;
            break;
        }
    }
    skipBlanks();
    return i == text.size();
}

std::optional<nlohmann::ordered_json> readFlatJsonObject(std::string_view text)
{
    using Json = nlohmann::ordered_json;
    FlatJsonMembers members;
    if (!readFlatJsonMembers(text, members))
        return std::nullopt;
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(static_cast<size_t>(members.size()));
    // A repeated key keeps its first place and takes the last value, as with the full parser.
    for (const FlatJsonMember& member : members)
        object[std::string(member.key)] = member.value.toJson();
    return object;
}

}  // namespace app::subscription_codec
