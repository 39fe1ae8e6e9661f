/*
 * Gives the configuration readers one strict way to take typed values out of JSON. The keyed
 * readers fetch a value through member, which turns a missing key into JSON null, and the opt
 * functions turn null into an absent result. A value of the wrong type or out of range ends in
 * fail, which raises ConfigReadError naming the field and what was expected.
 */
#include "config/config_json.h"

#include <cmath>
#include <limits>
#include <string>

namespace app {

const Json& ConfigJson::member(const Json& object, std::string_view key)
{
    // A static null lets the method return a reference even when nothing is found. Otherwise the
    // reference points into the object, which must outlive it.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool ConfigJson::hasKey(const Json& object, std::string_view key)
{
    return object.is_object() && object.contains(key);
}

QString ConfigJson::toQString(const std::string& utf8)
{
    // Passing the length keeps text after an embedded zero character, where a plain C string would
    // end.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ConfigJson::toStd(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void ConfigJson::fail(std::string_view what, std::string_view expected)
{
    throw ConfigReadError(std::string(what) + ": expected " + std::string(expected));
}

std::optional<QString> ConfigJson::optText(const Json& value, std::string_view what)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        fail(what, "a text");
    return toQString(value.get_ref<const std::string&>());
}

std::optional<bool> ConfigJson::optBool(const Json& value, std::string_view what)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        fail(what, "a boolean");
    return value.get<bool>();
}

std::optional<qint64> ConfigJson::optInteger(const Json& value, std::string_view what)
{
    if (value.is_null())
        return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values. The parser stores
    // non-negative integers as unsigned, and one above 9223372036854775807 would turn negative in
    // the cast, so it raises.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail(what, "an integer in range");
        return static_cast<qint64>(n);
    }
    if (!value.is_number_integer())
        fail(what, "an integer");
    return value.get<std::int64_t>();
}

std::optional<double> ConfigJson::optReal(const Json& value, std::string_view what)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        fail(what, "a number");
    return value.get<double>();
}

qint64 ConfigJson::truncated(const Json& number, std::string_view what)
{
    // Integers take the exact route, since a double cannot hold every integer above 2^53. The
    // value is not null here, so the result can be dereferenced.
    if (number.is_number_integer())
        return *optInteger(number, what);
    if (!number.is_number_float())
        fail(what, "a number");
    // Cuts toward zero: 80.9 gives 80 and -2.7 gives -2.
    const double real = std::trunc(number.get<double>());
    // A real outside the integer range cannot be converted.
    if (!std::isfinite(real) || real < -9.2e18 || real > 9.2e18)
        fail(what, "a number in range");
    return static_cast<qint64>(real);
}

std::optional<qint64> ConfigJson::optTruncated(const Json& value, std::string_view what)
{
    if (value.is_null())
        return std::nullopt;
    return truncated(value, what);
}

QString ConfigJson::textForm(const Json& value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    return toQString(value.dump());
}

Json ConfigJson::textList(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(toStd(item));
    return out;
}

QString ConfigJson::withoutTrailingSlashes(QString text)
{
    // "a/b//" becomes "a/b", and a text of slashes alone becomes empty.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString ConfigJson::typeName(const Json& value)
{
    return QString::fromLatin1(value.type_name());
}

}  // namespace app
