#pragma once

#include "config/config_json.h"

#include <QString>

#include <optional>

namespace app {

// "faka": the separate card shop.
struct FakaConfig {
    // The service's own card shop.
    static QString builtinBaseUrl();

    bool enabled = false;
    // Root of the card shop's web API, without trailing "/".
    QString baseUrl = builtinBaseUrl();
    // Sent with every card-shop order as the referring agent.
    std::optional<qint64> agentId;
    QString title = QStringLiteral("卡密商城");

    // Absent or null gives the default; any value but an object raises, as does a bad field.
    static FakaConfig fromJson(const Json& value);
    Json toJson() const;
    QString toString() const;
};

}  // namespace app
