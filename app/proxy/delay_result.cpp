/*
 * Converts a delay result from and to JSON, checking types before reading so that a wrong one
 * gives an error naming the key.
 */
#include "proxy/delay_result.h"

#include <stdexcept>

namespace app {

DelayResult DelayResult::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw std::runtime_error("delay result is not a JSON object");
    DelayResult result;
    if (const auto it = json.find("name"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw std::runtime_error("\"name\" is not a string");
        result.name = QString::fromStdString(it->get<std::string>());
    }
    // {"name":"a","value":null} passes and leaves value at -1, while 12.5 or "12" throws.
    if (const auto it = json.find("value"); it != json.end() && !it->is_null()) {
        if (!it->is_number_integer())
            throw std::runtime_error("\"value\" is not an integer");
        result.value = it->get<int>();
    }
    if (const auto it = json.find("url"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw std::runtime_error("\"url\" is not a string");
        result.url = QString::fromStdString(it->get<std::string>());
    }
    return result;
}

nlohmann::ordered_json DelayResult::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name.toStdString();
    json["value"] = value;
    // An unset url is left out instead of written as null; fromJson() reads both as unset.
    if (url)
        json["url"] = url->toStdString();
    return json;
}

}  // namespace app
