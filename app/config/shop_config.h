#pragma once

#include "config/reset_traffic_rule.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// "features"."shop": the shop settings.
struct ShopConfig {
    std::optional<bool> enable;
    std::optional<bool> surplusEnable;
    std::optional<bool> showPeriodCategory;
    QStringList priorityKeywords;
    std::optional<QString> periodicTip;
    std::optional<QString> onetimeTip;
    ResetTrafficRule resetTraffic;

    // Given an object; a value of another type inside it raises.
    static ShopConfig fromJson(const Json& object);
    Json toJson() const;
};

}  // namespace app
