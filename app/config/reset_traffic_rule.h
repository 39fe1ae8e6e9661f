#pragma once

#include "config/config_json.h"

#include <QString>

namespace app {

// When the shop offers a traffic reset: mode "hidden" never, "always" whenever the plan has a reset
// price, any other mode once the used share of the quota reaches `threshold` per cent.
struct ResetTrafficRule {
    QString mode = QStringLiteral("threshold");
    int threshold = 80;

    // A value that is not an object gives the default; inside an object "mode" must be a text and
    // "threshold" an integer.
    static ResetTrafficRule fromJson(const Json& value);
    Json toJson() const;
};

}  // namespace app
