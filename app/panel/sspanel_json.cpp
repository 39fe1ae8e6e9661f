/*
 * Reads values out of decoded panel replies. The keyed readers look a value up through member,
 * which turns a missing key or a non-object into one shared null, so absence and null take the
 * same path. Strict readers then give an empty result for null and throw for a wrong kind, while
 * the lenient ones take a value already looked up and fall back to zero. The references and
 * pointers handed out lead into the caller's Json, which must outlive them.
 */
#include "panel/sspanel_json.h"

#include "panel/panel_json.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace app::SSPanelJson {

namespace {

const Json& nullJson()
{
    // Static because member returns a reference to it; a local value would be gone by then.
    static const Json value;
    return value;
}

[[noreturn]] void wrongKind(std::string_view key, const char* kind)
{
    throw ModelReadError("\"" + std::string(key) + "\" is not " + kind);
}

}  // namespace

const Json& member(const Json& object, std::string_view key)
{
    // A list, text or null counts as an object without the key, so lookups can be nested without a
    // check at each level.
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullJson() : *it;
}

qint64 lenientInt(const Json& value, bool realText)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Cuts toward zero: 12.9 gives 12 and -12.9 gives -12.
        return std::isfinite(real) ? static_cast<qint64>(std::trunc(real)) : 0;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        // The integer reading comes first because a double holds only 53 bits exactly and would
        // round large numbers.
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return number;
        // "12.7" fails as an integer: it gives 12 with realText and 0 without.
        if (realText) {
            const double real = text.toDouble(&ok);
            if (ok && std::isfinite(real))
                return static_cast<qint64>(std::trunc(real));
        }
    }
    return 0;
}

double lenientReal(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double real = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        // The ok flag alone is not enough, since texts such as "nan" or "inf" can be read as
        // reals.
        if (ok && std::isfinite(real))
            return real;
    }
    return 0.0;
}

std::optional<QString> strictText(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        wrongKind(key, "a text");
    return QString::fromStdString(value.get<std::string>());
}

std::optional<qint64> strictInt(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    // Judges the kind and not the value: 5 passes, while 5.0 is a real and throws. strictReal
    // accepts both.
    if (!value.is_number_integer())
        wrongKind(key, "an integer");
    return value.get<qint64>();
}

std::optional<double> strictReal(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        wrongKind(key, "a number");
    return value.get<double>();
}

std::optional<bool> strictBool(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    // The numbers 0 and 1 are not taken for booleans; they throw.
    if (!value.is_boolean())
        wrongKind(key, "a boolean");
    return value.get<bool>();
}

const Json* strictObject(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return nullptr;
    if (!value.is_object())
        wrongKind(key, "an object");
    return &value;
}

// An empty list still gives a pointer; nullptr means absent or null.
const Json* strictList(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return nullptr;
    if (!value.is_array())
        wrongKind(key, "a list");
    return &value;
}

std::optional<QString> toText(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    // Texts are handled before dump, which would put quotes around them. Other kinds get their
    // JSON text: 12 gives "12", true gives "true".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

std::optional<qint64> parseDateTime(const QString& text)
{
    QString normalised = text.trimmed();
    if (normalised.isEmpty())
        return std::nullopt;
    // Index 10 is the character after yyyy-MM-dd, so "2024-05-01 08:30:00" becomes
    // "2024-05-01T08:30:00", the form the ISO parser is given.
    if (normalised.size() > 10 && normalised[10] == QLatin1Char(' '))
        normalised[10] = QLatin1Char('T');
    QDateTime dateTime = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!dateTime.isValid())
        dateTime = QDateTime::fromString(normalised, Qt::ISODate);
    if (!dateTime.isValid()) {
        const QDate date = QDate::fromString(normalised, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // A bare date stands for the first moment of that day in local time, which startOfDay
        // finds even where a clock change skips midnight.
        dateTime = date.startOfDay();
    }
    return dateTime.toSecsSinceEpoch();
}

qint64 centsOf(double yuan)
{
    // Amounts arrive as decimal texts such as "12.345", which binary reals hold a hair too small or
    // too large; the nudge makes a written half round away from zero as it reads.
    const double scaled = yuan * 100.0;
    // 1.005 times 100 is held as 100.49999999999999, which would round to 100; with the nudge it
    // gives 101. copysign moves negative amounts the other way, so -1.005 gives -101.
    return static_cast<qint64>(std::round(scaled + std::copysign(1e-7, scaled)));
}

}  // namespace app::SSPanelJson
