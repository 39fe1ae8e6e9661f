#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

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

}  // namespace app::subscription_codec
