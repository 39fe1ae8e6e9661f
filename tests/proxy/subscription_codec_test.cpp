// The quick paths of the subscription codecs give exactly what the general ones give.
#include "proxy/subscription_codec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <random>
#include <string>
#include <vector>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;
namespace codec = subscription_codec;

// Holds each quick routine of the codec against a slower reference: Qt's conversions and search,
// the full JSON parser, or a Base64 reader written out in the test. Most tests first try chosen
// edge cases and then seeded random mixtures, where the reference supplies the expected value.
// Both results must agree on refusals as well as on decoded content. The seeds are fixed, so the
// round number printed by a failed assertion leads back to the same input.
TEST(SubscriptionCodecTest, Utf8FormIsByteForByteQtsOwnLoneSurrogatesIncluded)
{
    // toStdString() is Qt's own UTF-8 conversion. Among the samples are a high surrogate alone, a
    // low one before a letter, and a high one followed by a complete pair, where only the first
    // unit is to be treated as broken.
    const std::vector<QString> texts = {
        QString(), QStringLiteral("plain ascii 123"), QStringLiteral("香港 01 | 1x"), QStringLiteral("é ß ¿"),
        QStringLiteral("🇭🇰 flag and 😀"), QString(QChar(0xD800)), QString(QChar(0xDC00)) + QStringLiteral("x"),
        QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"), QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00),
        QString(QChar(0x7FF)) + QChar(0x800) + QChar(0xFFFF) + QChar(0xFEFF), QString(QChar(0))};
    for (const QString& text : texts)
        EXPECT_EQ(codec::toUtf8(text), text.toStdString()) << text.size();

    std::mt19937 random(7);
    // 0x7F and 0x80, and 0x7FF and 0x800, lie on either side of the points where the encoded
    // length grows. The surrogate halves are drawn singly, so pairs and lone halves both arise by
    // chance.
    static const char16_t pieces[] = {u'a', u'Z', u'0', u' ', 0x7F, 0x80, 0x7FF, 0x800, 0x4E2D, 0xD83D, 0xDE00, 0xDC00, 0xFFFD, 0xFFFF};
    for (int i = 0; i < 2000; ++i) {
        QString text;
        for (int n = random() % 12; n > 0; --n)
            text += QChar(pieces[random() % std::size(pieces)]);
        ASSERT_EQ(codec::toUtf8(text), text.toStdString()) << i;
    }
}

TEST(SubscriptionCodecTest, ValidUtf8IsWhatTheStrictDecoderAccepts)
{
    // Includes overlong forms (C0 AF, E0 80 AF), an encoded surrogate (ED A0 80), a value above
    // U+10FFFF (F4 90 80 80), and sequences cut short at the end.
    const std::vector<QByteArray> samples = {
        "", "abc", "\xe4\xb8\xad", "\xef\xbb\xbf" "bom", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xef\xbf\xbe", "\xef\xbf\xbf", "\xf0\x9f\x98\x80", "\xe4\xb8", "\x80", "\xff", "a\xc3", "\xc3\xa9\xc3"};
    for (const QByteArray& bytes : samples)
        EXPECT_EQ(QByteArrayView(bytes).isValidUtf8(), codec::decodeUtf8(bytes).has_value()) << bytes.toHex().constData();

    std::mt19937 random(11);
    // Lead bytes, continuation bytes and bytes that UTF-8 never uses. At most five are joined, so
    // many texts break off within a sequence or come close to a valid one.
    static const unsigned char bytes[] = {'a', 0x7F, 0x80, 0xBF, 0xC2, 0xC0, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x90};
    for (int i = 0; i < 20000; ++i) {
        QByteArray text;
        for (int n = random() % 6; n > 0; --n)
            text += static_cast<char>(bytes[random() % std::size(bytes)]);
        ASSERT_EQ(QByteArrayView(text).isValidUtf8(), codec::decodeUtf8(text).has_value()) << text.toHex().constData();
    }
}

// Short texts are decoded by the codec's own reader, long ones by Qt's: both give what Qt's strict
// decoder gives, a leading byte-order mark dropped and a later one kept.
TEST(SubscriptionCodecTest, ShortAndLongUtf8DecodeAsQtsStrictDecoder)
{
    std::mt19937 random(5);
    // Each piece is valid on its own, so any joined text is valid as well and must decode. ED 9F
    // BF and EE 80 80 are the neighbours of the surrogate range, and F4 8F BF BF is the highest
    // code point.
    static const char* const pieces[] = {"a", "Z", " ", "\xe4\xb8\xad", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbb\xbf",
                                         "\xef\xbf\xbf", "\xed\x9f\xbf", "\xee\x80\x80", "\xf4\x8f\xbf\xbf", "\x7f", "\x01"};
    for (int i = 0; i < 4000; ++i) {
        QByteArray text;
        // Every tenth round joins 120 pieces, the others at most seven, so both readers get work.
        const int count = i % 10 == 0 ? 120 : static_cast<int>(random() % 8);  // some beyond the short reader
        for (int n = 0; n < count; ++n)
            text += pieces[random() % std::size(pieces)];
        // Built anew each round, since the decoder itself keeps the error flag and whether a
        // leading mark was seen.
        QStringDecoder strict(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString expected = strict.decode(text);
        ASSERT_FALSE(strict.hasError()) << text.toHex().constData();
        const std::optional<QString> decoded = codec::decodeUtf8(text);
        ASSERT_TRUE(decoded.has_value()) << text.toHex().constData();
        ASSERT_EQ(*decoded, expected) << text.toHex().constData();
    }
    // The literal is split because "a" is a hex digit and would otherwise be read into the escape
    // before it.
    EXPECT_EQ(codec::decodeUtf8("\xef\xbb\xbf" "a\xef\xbb\xbf"), QStringLiteral("a") + QChar(0xFEFF));
    EXPECT_EQ(codec::percentDecode(QStringLiteral("%EF%BB%BFname")), QStringLiteral("name"));
    // The overlong pair follows 300 plain letters, so a reader that runs quickly over ASCII must
    // still check the end.
    EXPECT_FALSE(codec::decodeUtf8(QByteArray(300, 'a') + "\xc0\xaf").has_value());
    EXPECT_FALSE(codec::percentDecode(QStringLiteral("%ED%A0%80")).has_value());
}

// The character search gives what Qt's gives, wherever the character lies among the rounds of
// eight and thirty-two characters and wherever the search starts.
TEST(SubscriptionCodecTest, CharacterSearchFindsWhatQtFinds)
{
    std::mt19937 random(3);
    for (int i = 0; i < 3000; ++i) {
        // Up to 89 fill characters with at most two hits, which may fall on the same place; with
        // none, the expected answer is -1.
        QString text(static_cast<qsizetype>(random() % 90), u'x');
        for (int n = static_cast<int>(random() % 3); n > 0 && !text.isEmpty(); --n)
            text[static_cast<qsizetype>(random() % text.size())] = QChar(i % 2 ? u':' : u'\n');
        const char16_t c = i % 2 ? u':' : u'\n';
        // Runs from -1 to one past the size. Qt counts a negative start from the end, while the
        // codec starts at the beginning, so the reference call raises it to 0.
        const qsizetype from = static_cast<qsizetype>(random() % (text.size() + 3)) - 1;
        ASSERT_EQ(codec::indexOf(text, c, from), QStringView(text).indexOf(QChar(c), std::max<qsizetype>(from, 0)))
            << i << " " << from;
    }
    EXPECT_EQ(codec::indexOf(QStringView(), u':'), -1);
    EXPECT_EQ(codec::indexOf(QStringLiteral("a:b"), u':', 10), -1);
}

// The quick reader of flat JSON objects: what it reads equals the full parser's value (types of
// numbers included), and the usual VMess object is read by it.
TEST(SubscriptionCodecTest, FlatJsonObjectsReadAsTheFullParserReadsThem)
{
    // Repeated keys keep the place of the first and the value of the last: the row with three "a"
    // entries gives {"a":"3","b":"x"}.
    const std::vector<std::string> flat = {
        R"({})", R"( { } )", R"({"v":"2","ps":"香港 01","add":"h.example","port":"443","id":"u","aid":0,"net":"ws","tls":""})",
        "{\n\t\"port\" : 443 ,\r\n \"a\":-12, \"b\":true, \"c\":false, \"d\":null}", R"({"a":"1","a":"2","b":"x","a":"3"})",
        R"({"":""})", R"({"big":999999999999999999,"neg":-999999999999999999,"zero":0,"negzero":-0})",
        R"({"del":"a)" "\x7f" R"(b"})"};
    for (const std::string& text : flat) {
        const std::optional<Json> quick = codec::readFlatJsonObject(text);
        ASSERT_TRUE(quick.has_value()) << text;
        const Json full = Json::parse(text);
        EXPECT_EQ(quick->dump(), full.dump()) << text;
        // The printed text does not show this: 0 and -0 both print as 0, but the full parser types
        // the first as unsigned and the second as signed.
        for (auto it = full.begin(); it != full.end(); ++it)
            EXPECT_EQ(quick->at(it.key()).type(), it->type()) << text << " " << it.key();
    }

    // Everything else goes to the full parser, which may accept it or not.
    const std::vector<std::string> declined = {
        "", "[]", "{", R"({"a":1,})", R"({"a":1} x)", R"({"a":"\u4e2d"})", R"({"a":"x\"y"})", "{\"a\":\"tab\there\"}",
        R"({"a":1.5})", R"({"a":1e3})", R"({"a":01})", R"({"a":+1})", R"({"a":-})", R"({"a":1234567890123456789})",
        R"({"a":{"b":1}})", R"({"a":[1]})", R"({"a":tru})", R"({"a":truex})", R"({a:1})", "\xef\xbb\xbf{}",
        R"({"a":1 "b":2})", R"({"a" 1})", R"(// c
{})"};
    // Declining is no verdict on the text. An escape, 1.5 or a nested object is valid JSON,
    // whereas 01 and a trailing comma are not. A number of nineteen digits is declined as well.
    for (const std::string& text : declined)
        EXPECT_FALSE(codec::readFlatJsonObject(text).has_value()) << text;
}

TEST(SubscriptionCodecTest, Base64DocumentsDecodeTheSameWithAndWithoutLineBreaks)
{
    QByteArray bytes;
    // 37 is odd, so 256 steps pass through every byte value before repeating. 3000 bytes are 1000
    // whole groups, hence 4000 characters without fill.
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>((i * 37) % 256);
    const QString whole = QString::fromLatin1(bytes.toBase64());
    QString wrapped = whole;
    // Rows of 76 characters; the step is 78 because each inserted break moves the rest by two. The
    // second break goes in at 154, which is 76 + 2 + 76.
    for (qsizetype i = 76; i < wrapped.size(); i += 78)
        wrapped.insert(i, QStringLiteral("\r\n"));
    EXPECT_EQ(codec::decodeBase64Document(whole), bytes);
    EXPECT_EQ(codec::decodeBase64Document(wrapped), bytes);
    EXPECT_EQ(codec::decodeBase64Document(QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))), bytes);
    EXPECT_EQ(codec::decodeBase64(whole), bytes);
    // Data after the fill, a stray character in a whole group, a group cut short.
    EXPECT_FALSE(codec::decodeBase64(QStringLiteral("QUJD=QUJD")).has_value());
    EXPECT_FALSE(codec::decodeBase64(QStringLiteral("QUJDQU*D")).has_value());
    // One character left over carries six bits, too few for a byte.
    EXPECT_FALSE(codec::decodeBase64(QStringLiteral("QUJDQ")).has_value());
    EXPECT_FALSE(codec::decodeBase64Document(whole.left(100) + QChar(0x4E2D) + whole.mid(100)).has_value());
    // The padded form supplies the missing "==": "RA" then yields the D.
    EXPECT_EQ(codec::decodeBase64Padded(QStringLiteral("QUJDRA")), QByteArray("ABCD"));
}

// The block decoder (sixteen characters at a time) and the group decoder agree with a plain
// character-by-character reading of both alphabets, wherever a stray character, a blank or the fill
// falls among the blocks.
TEST(SubscriptionCodecTest, Base64BlocksDecodeAsCharacterByCharacter)
{
    const auto value = [](char16_t c) -> int {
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
    };
    // The strict form: whole groups, no blanks, "=" only as the fill of the last group.
    const auto reference = [&](const QString& text) -> std::optional<QByteArray> {
        if (text.size() % 4 != 0)
            return std::nullopt;
        // At most two "=" count as fill. A third stays among the characters, where value() gives
        // -1 and the text is refused.
        qsizetype fill = 0;
        while (fill < text.size() && fill < 2 && text[text.size() - 1 - fill] == u'=')
            ++fill;
        QByteArray out;
        quint32 buffer = 0;
        const qsizetype chars = text.size() - fill;
        for (qsizetype i = 0; i < chars; ++i) {
            const int v = value(text[i].unicode());
            if (v < 0)
                return std::nullopt;
            // Collects four times six bits: "QUJD" gives 16, 20, 9 and 3, which come out as the
            // bytes 41 42 43, or "ABC".
            buffer = (buffer << 6) | static_cast<quint32>(v);
            if (i % 4 == 3) {
                out += static_cast<char>(buffer >> 16);
                out += static_cast<char>(buffer >> 8);
                out += static_cast<char>(buffer);
                buffer = 0;
            }
        }
        if (chars % 4 == 1)
            return std::nullopt;
        // Two characters hold twelve bits, of which the lowest four are dropped unchecked: "RA" is
        // 17 and 0, so 1088 >> 4 gives 68, "D".
        if (chars % 4 == 2)
            out += static_cast<char>(buffer >> 4);
        // Eighteen bits give two bytes and drop the lowest two bits.
        if (chars % 4 == 3) {
            out += static_cast<char>(buffer >> 10);
            out += static_cast<char>(buffer >> 2);
        }
        return out;
    };
    std::mt19937 random(13);
    static const char16_t alphabet[] = u"ABCOPZaoz09+-/_";
    // Mostly the direct neighbours of the valid ranges, such as "@" before "A" and "[" after "Z".
    // 0x141 has the low byte of "A", so code that narrows characters to bytes unchecked would let
    // it pass.
    static const char16_t strays[] = {u'=', u' ', u'\n', u'@', u'[', u'`', u'{', u':', u'.', 0xFF, 0x141, 0x8000, 0x4E2D, 0};
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        // The array ends with the literal's zero, which the -1 keeps out of the draw.
        for (int n = static_cast<int>(random() % 100); n > 0; --n)
            text += QChar(alphabet[random() % (std::size(alphabet) - 1)]);
        if (random() % 2 && !text.isEmpty())
            text[static_cast<qsizetype>(random() % text.size())] = QChar(strays[random() % std::size(strays)]);
        if (random() % 4 == 0)
            text += random() % 2 ? QStringLiteral("=") : QStringLiteral("==");
        const std::optional<QByteArray> expected = reference(text);
        ASSERT_EQ(codec::decodeBase64(text), expected) << text.toStdString();
        decoded += expected ? 1 : 0;
    }
    // Guards the test itself: if nearly all texts were refused, agreement would say little about
    // decoding.
    EXPECT_GT(decoded, 1000);
}

}  // namespace
}  // namespace app::test
