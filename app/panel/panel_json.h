#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace app {

// Raised by a reader of the panel's replies when a value has a kind that the reader does not accept
// or a required value is missing. The reply handling turns it into an unreadable-reply result.
class ModelReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reading rules shared by the panel models. An absent key reads like JSON null.
namespace PanelJson {

using Json = nlohmann::ordered_json;

// The member under `key`, or null when absent or when `object` is no object.
const Json& member(const Json& object, std::string_view key);
bool has(const Json& object, std::string_view key);

QString toQString(const std::string& utf8);
std::string toStd(const QString& text);
// An optional value as JSON (none as null).
Json orNull(const std::optional<QString>& text);
Json orNull(const std::optional<qint64>& number);
Json orNull(const std::optional<double>& number);

// Strict: the value must be of the kind or null; anything else raises ModelReadError.
std::optional<QString> text(const Json& object, std::string_view key);
std::optional<qint64> integer(const Json& object, std::string_view key);
std::optional<bool> boolean(const Json& object, std::string_view key);
QString requiredText(const Json& object, std::string_view key);
qint64 requiredInteger(const Json& object, std::string_view key);
// An object, checked to be one.
const Json& requireObject(const Json& value, std::string_view what);

// Lenient conversions: never fail.
// True for the boolean true or the integer 1.
bool flag(const Json& value);
// null false; a boolean itself; an integer not 0; a text "true" (any case) or "1".
bool lenientFlag(const Json& value);
// An integer itself; a real rounded half away from zero; anything else none.
std::optional<qint64> lenientInteger(const Json& value);
// A real itself; an integer as a real; a text parsed as a decimal number; anything else none.
std::optional<double> lenientReal(const Json& value);
// Yuan to cents: an integer × 100; a real (or a text holding one) round(x × 100) half away from zero.
std::optional<qint64> yuanToCents(const Json& value);
// A decimal number in a text (surrounding blanks allowed), none when it is no number.
std::optional<double> parseDecimal(const QString& text);
// Rounds half away from zero.
qint64 roundHalfAway(double value);

// The text form of a value: a text as it is, null "null", anything else its compact JSON.
QString textForm(const Json& value);
// A list's elements in text form; none when the value is no list.
std::optional<QStringList> textList(const Json& value);
// "[a, b]" for the text forms of models.
QString listText(const QStringList& list);
// A value in a text form: none as "null".
QString orNullText(const std::optional<QString>& text);
QString orNullText(const std::optional<qint64>& number);
QString boolText(bool value);
Json textArray(const QStringList& list);

}  // namespace PanelJson

}  // namespace app
