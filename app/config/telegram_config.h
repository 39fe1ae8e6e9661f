#pragma once

#include "config/config_json.h"

#include <QString>

#include <optional>

namespace app {

// "telegram": the links to the Telegram group and channel and the binding switch.
struct TelegramConfig {
    std::optional<QString> groupUrl;
    std::optional<QString> channelUrl;
    std::optional<bool> binding;

    // Any value but an object gives all fields absent; a bad field inside an object raises.
    static TelegramConfig fromJson(const Json& value);
    Json toJson() const;
};

}  // namespace app
