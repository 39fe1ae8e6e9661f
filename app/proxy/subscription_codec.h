#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text codecs shared by the subscription parsers: Base64 in both alphabets, strict UTF-8 and
// percent decoding.
namespace app::subscription_codec {

// RFC 4648 Base64, standard ("+/") or URL-safe ("-_") alphabet. The text must be a whole number of
// four-character groups with correct "=" fill; any other character fails. None on failure.
std::optional<QByteArray> decodeBase64(QStringView text);

// The same after appending "=" until the length is a multiple of four (the form of share links).
std::optional<QByteArray> decodeBase64Padded(QStringView text);

// A whole document: white space (line breaks, blanks) is dropped and a missing "=" fill is added
// before decoding; the alphabets are those of decodeBase64.
std::optional<QByteArray> decodeBase64Document(QStringView text);

// The first place of c in text at or after from; -1 when there is none. Reads eight characters at a
// time where the processor allows it, with no set-up cost: the searches of the parsers are many and
// short (the end of a line, of a link's part).
qsizetype indexOf(QStringView text, char16_t c, qsizetype from = 0);

// Strict UTF-8: a malformed byte sequence gives none.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

// The UTF-8 form of a text, byte for byte what QString::toUtf8() gives (a lone surrogate becomes
// "?"), without the detour through a QByteArray.
std::string toUtf8(QStringView text);

// Percent escapes decoded as UTF-8; with plusAsBlank a "+" becomes a blank (form data). A malformed
// escape or an invalid UTF-8 sequence gives none.
std::optional<QString> percentDecode(QStringView text, bool plusAsBlank = false);

// A JSON text (valid UTF-8) that is one flat object: members whose values are texts without escapes,
// integers of at most 18 digits, true, false or null, the form of a VMess link. The same value as
// nlohmann's parser gives for the text; none for any other text, which the caller then gives to the
// full parser.
std::optional<nlohmann::ordered_json> readFlatJsonObject(std::string_view text);

// One value of such a flat object, read over the text: a text (without its quotes) points into it.
struct FlatJsonValue
{
    enum class Kind : unsigned char { Null, Text, Boolean, Integer, Unsigned };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;    // Integer: a negative number, as nlohmann keeps it
    std::uint64_t unsignedValue = 0;  // Unsigned: zero or more
    std::string_view text;

    // The value as nlohmann's parser gives it for the same text.
    nlohmann::ordered_json toJson() const;
};

struct FlatJsonMember
{
    std::string_view key;
    FlatJsonValue value;
};

using FlatJsonMembers = QVarLengthArray<FlatJsonMember, 16>;

// The members of a flat object (the form readFlatJsonObject reads) in the order of the text,
// repeated keys included: the last of them is the one the full parser keeps. False for any other
// text; members then holds what was read before the text was declined.
bool readFlatJsonMembers(std::string_view text, FlatJsonMembers& members);

}  // namespace app::subscription_codec
