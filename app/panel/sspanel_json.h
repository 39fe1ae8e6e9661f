#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace app {

// Reading rules for the replies of an SSPanel Metron panel. An absent member reads like null.
// Strict readers raise ModelReadError for a value of another kind; lenient ones never fail.
namespace SSPanelJson {

using Json = nlohmann::ordered_json;

const Json& member(const Json& object, std::string_view key);

// Absent or null 0; an integer itself; a real's integer part; a text parsed as an integer (with
// realText also as a real number, truncated); anything else 0.
qint64 lenientInt(const Json& value, bool realText = false);
// Absent or null 0.0; a number; a text parsed as a real number; anything else 0.0.
double lenientReal(const Json& value);

std::optional<QString> strictText(const Json& object, std::string_view key);
std::optional<qint64> strictInt(const Json& object, std::string_view key);
std::optional<double> strictReal(const Json& object, std::string_view key);
std::optional<bool> strictBool(const Json& object, std::string_view key);
// A member that must be an object when present (none when absent or null).
const Json* strictObject(const Json& object, std::string_view key);
// A member that must be a list when present (none when absent or null).
const Json* strictList(const Json& object, std::string_view key);

// The models read from the list under the key of an object payload; none when the payload is no object
// or holds no list there.
template <typename Model>
QList<Model> modelList(const std::optional<Json>& payload, std::string_view key)
{
    QList<Model> models;
    if (!payload || !payload->is_object())
        return models;
    if (const Json* list = strictList(*payload, key)) {
        for (const Json& element : *list)
            models.append(Model::fromJson(element));
    }
    return models;
}
// The text form of any value: a text itself, a number its number text; absent or null none.
std::optional<QString> toText(const Json& object, std::string_view key);

// "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss" (optionally with a zone) or a bare date, in whole
// seconds since the epoch; a text without a zone is local time. None when it is no such text.
std::optional<qint64> parseDateTime(const QString& text);
// Yuan to cents, rounded half away from zero.
qint64 centsOf(double yuan);

}  // namespace SSPanelJson

}  // namespace app
