/*
 * Reads and writes the rule for offering a traffic reset; `mode` is kept as written, without a
 * check against the known modes.
 */
#include "config/reset_traffic_rule.h"

#include <limits>

namespace app {

ResetTrafficRule ResetTrafficRule::fromJson(const Json& value)
{
    ResetTrafficRule rule;
    if (!value.is_object())
        return rule;
    rule.mode = ConfigJson::text(value, "mode", rule.mode, "resetTraffic.mode");
    if (const auto threshold = ConfigJson::optInteger(value, "threshold", "resetTraffic.threshold")) {
        // Checked before the cast, so that an oversized number raises instead of wrapping to
        // another threshold.
        if (*threshold < std::numeric_limits<int>::min() || *threshold > std::numeric_limits<int>::max())
            ConfigJson::fail("resetTraffic.threshold", "an integer in range");
        rule.threshold = static_cast<int>(*threshold);
    }
    return rule;
}

Json ResetTrafficRule::toJson() const
{
    Json out = Json::object();
    out["mode"] = ConfigJson::toStd(mode);
    out["threshold"] = threshold;
    return out;
}

}  // namespace app
