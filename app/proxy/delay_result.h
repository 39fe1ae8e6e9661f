#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace app {

// The measured delay of one node as the core reports it over the link: {"name", "value", "url"}.
struct DelayResult {
    QString name;
    int value = -1;  // milliseconds, -1 when the test failed
    std::optional<QString> url;

    // Missing or null keys take their defaults; a key of another type throws std::runtime_error.
    static DelayResult fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

}  // namespace app
