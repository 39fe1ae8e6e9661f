/*
 * Supplies the conversions on which the panel models build their readers and writers. Lookups go
 * through one function that yields null for an absent key, so the strict readers return none for
 * it and the required variants turn that none into an error. The lenient converters take a value
 * instead of a key and answer unsuitable kinds with false or none. Writers go the other way and
 * store none as JSON null.
 */
#include "panel/panel_json.h"

#include <cmath>

namespace app::PanelJson {

namespace {

// Being noreturn, it lets a reader such as integer() end in this call without a return after it.
[[noreturn]] void fail(std::string_view key, std::string_view expected)
{
    throw ModelReadError("\"" + std::string(key) + "\" must be " + std::string(expected));
}

}  // namespace

const Json& member(const Json& object, std::string_view key)
{
    // Static because the function returns a reference, which must outlive the call. A found member
    // refers into the object, so the caller must keep that object alive.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool has(const Json& object, std::string_view key)
{
    // A key holding null counts as present here, while member() makes both cases look the same.
    return object.is_object() && object.find(key) != object.end();
}

QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

Json orNull(const std::optional<QString>& text)
{
    return text ? Json(toStd(*text)) : Json();
}

Json orNull(const std::optional<qint64>& number)
{
    return number ? Json(*number) : Json();
}

Json orNull(const std::optional<double>& number)
{
    return number ? Json(*number) : Json();
}

std::optional<QString> text(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        fail(key, "a text");
    return toQString(value.get_ref<const std::string&>());
}

std::optional<qint64> integer(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    // Covers signed and unsigned integers; a real such as 5.0 is refused even though it is whole.
    if (value.is_number_integer())
        return value.get<qint64>();
    fail(key, "an integer");
}

std::optional<bool> boolean(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        fail(key, "a boolean");
    return value.get<bool>();
}

QString requiredText(const Json& object, std::string_view key)
{
    auto value = text(object, key);
    if (!value)
        fail(key, "present");
    return *value;
}

qint64 requiredInteger(const Json& object, std::string_view key)
{
    auto value = integer(object, key);
    if (!value)
        fail(key, "present");
    return *value;
}

const Json& requireObject(const Json& value, std::string_view what)
{
    // The name of the model takes the key's place in the message, as in "plan" must be an object.
    if (!value.is_object())
        fail(what, "an object");
    return value;
}

bool flag(const Json& value)
{
    return (value.is_boolean() && value.get<bool>()) || (value.is_number_integer() && value.get<qint64>() == 1);
}

bool lenientFlag(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<qint64>() != 0;
    if (value.is_string()) {
        const QString text = toQString(value.get_ref<const std::string&>());
        // The text is not trimmed, so " 1" is false.
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
    }
    return false;
}

qint64 roundHalfAway(double value)
{
    // 2.5 gives 3 and -2.5 gives -3. NaN and infinity have no integer value, so callers must rule
    // them out first.
    return static_cast<qint64>(std::llround(value));
}

std::optional<qint64> lenientInteger(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        if (!std::isfinite(real))
            return std::nullopt;
        return roundHalfAway(real);
    }
    return std::nullopt;
}

std::optional<double> parseDecimal(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Qt also parses texts such as "inf" and "nan", so a successful parse alone does not prove a
    // usable number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> lenientReal(const Json& value)
{
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_number_integer())
        return static_cast<double>(value.get<qint64>());
    if (value.is_string())
        return parseDecimal(toQString(value.get_ref<const std::string&>()));
    return std::nullopt;
}

std::optional<qint64> yuanToCents(const Json& value)
{
    // Integers stay in integer arithmetic, without a detour through floating point.
    if (value.is_number_integer())
        return value.get<qint64>() * 100;
    std::optional<double> real;
    if (value.is_number_float())
        real = value.get<double>();
    else if (value.is_string())
        real = parseDecimal(toQString(value.get_ref<const std::string&>()));
    if (!real || !std::isfinite(*real))
        return std::nullopt;
    // Rounding after the multiplication absorbs the binary error: 19.99 × 100 comes out just below
    // 1999, and truncation would lose a cent.
    return roundHalfAway(*real * 100.0);
}

QString textForm(const Json& value)
{
    // Taken out before the dump, which would put the text in quotes and escape it.
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    return toQString(value.dump());
}

std::optional<QStringList> textList(const Json& value)
{
    // None tells a value that is no list from an empty list, so callers choose their own default.
    if (!value.is_array())
        return std::nullopt;
    QStringList out;
    // Elements of mixed kinds are accepted: [1, "a"] gives "1" and "a".
    for (const Json& element : value)
        out << textForm(element);
    return out;
}

QString listText(const QStringList& list)
{
    return QLatin1Char('[') + list.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString orNullText(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

QString orNullText(const std::optional<qint64>& number)
{
    return number ? QString::number(*number) : QStringLiteral("null");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

Json textArray(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(toStd(item));
    return out;
}

}  // namespace app::PanelJson
