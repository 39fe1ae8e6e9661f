#include "proxy/subscription_codec.h"

#include <QStringDecoder>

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
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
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

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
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

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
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
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1].unicode());
            const int low = hexValue(text[i + 2].unicode());
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (plusAsBlank && c == u'+') {
            bytes.append(' ');
        } else if (c < 0x80) {
            bytes.append(static_cast<char>(c));
        } else {
            // Characters outside ASCII stand for themselves; take their UTF-8 form.
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            bytes.append(text.mid(i, end - i).toUtf8());
            i = end - 1;
        }
    }
    return decodeUtf8(bytes);
}

}  // namespace app::subscription_codec
