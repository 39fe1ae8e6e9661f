#pragma once

#include "config/config_read_error.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace app {

using Json = nlohmann::ordered_json;

// Small strict helpers shared by the configuration readers. An absent key and a key whose value is
// JSON null read alike; a value of another type than the one asked for raises ConfigReadError.
class ConfigJson {
public:
    // The value under `key`, or null when the key is missing or `object` is not an object.
    static const Json& member(const Json& object, std::string_view key);
    // Whether `object` is an object holding `key` (whatever its value, null included).
    static bool hasKey(const Json& object, std::string_view key);

    static QString toQString(const std::string& utf8);
    static std::string toStd(const QString& text);
    static Json textValue(const QString& text) { return Json(toStd(text)); }

    // Texts.
    static std::optional<QString> optText(const Json& value, std::string_view what);
    static std::optional<QString> optText(const Json& object, std::string_view key, std::string_view what)
    {
        return optText(member(object, key), what);
    }
    static QString text(const Json& object, std::string_view key, const QString& fallback, std::string_view what)
    {
        return optText(object, key, what).value_or(fallback);
    }

    // Booleans.
    static std::optional<bool> optBool(const Json& value, std::string_view what);
    static std::optional<bool> optBool(const Json& object, std::string_view key, std::string_view what)
    {
        return optBool(member(object, key), what);
    }
    static bool boolean(const Json& object, std::string_view key, bool fallback, std::string_view what)
    {
        return optBool(object, key, what).value_or(fallback);
    }

    // Integers: only JSON integers are accepted (a real such as 80.0 raises).
    static std::optional<qint64> optInteger(const Json& value, std::string_view what);
    static std::optional<qint64> optInteger(const Json& object, std::string_view key, std::string_view what)
    {
        return optInteger(member(object, key), what);
    }

    // Numbers, integer or real; `truncated` cuts a real toward zero.
    static bool isNumber(const Json& value) { return value.is_number(); }
    static std::optional<double> optReal(const Json& value, std::string_view what);
    static qint64 truncated(const Json& number, std::string_view what);
    static std::optional<qint64> optTruncated(const Json& value, std::string_view what);

    // The text form of any value: a text as it is, anything else as its compact JSON.
    static QString textForm(const Json& value);

    static Json textList(const QStringList& list);

    // Removes every trailing "/".
    static QString withoutTrailingSlashes(QString text);
    // The type name of a JSON value as log lines show it ("object", "array", "string", ...).
    static QString typeName(const Json& value);

    [[noreturn]] static void fail(std::string_view what, std::string_view expected);
};

}  // namespace app
