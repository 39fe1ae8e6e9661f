#include "proxy/subscription_codec.h"

#include <QStringDecoder>

namespace app::subscription_codec {
namespace {

int base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+' || c == u'-')
        return 62;
    if (c == u'/' || c == u'_')
        return 63;
    return -1;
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

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

}  // namespace

std::optional<QByteArray> decodeBase64(QStringView text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    qsizetype fill = 0;
    if (length > 0 && text[length - 1] == u'=') {
        fill = 1;
        if (text[length - 2] == u'=')
            fill = 2;
    }
    QByteArray out;
    out.reserve(length / 4 * 3);
    const qsizetype dataEnd = length - fill;
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataEnd; ++i) {
        const int value = base64Value(text[i].unicode());
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<quint32>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::optional<QByteArray> decodeBase64Padded(QStringView text)
{
    if (text.size() % 4 == 0)
        return decodeBase64(text);
    QString padded = text.toString();
    while (padded.size() % 4 != 0)
        padded.append(u'=');
    return decodeBase64(padded);
}

std::optional<QByteArray> decodeBase64Document(QStringView text)
{
    QString compact;
    compact.reserve(text.size() + 3);
    for (const QChar c : text) {
        if (!isBlank(c.unicode()))
            compact.append(c);
    }
    if (compact.isEmpty())
        return std::nullopt;
    while (compact.endsWith(u'='))
        compact.chop(1);
    while (compact.size() % 4 != 0)
        compact.append(u'=');
    return decodeBase64(compact);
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
