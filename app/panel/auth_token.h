#pragma once

#include "panel/panel_json.h"

#include <QString>

namespace app {

// The parsed reply of a V2Board-style login or registration.
struct AuthToken {
    QString authData;  // "auth_data", else "token", else empty

    // Raises ModelReadError when "auth_data" or "token" is present and not a text.
    static AuthToken fromJson(const PanelJson::Json& data);
};

}  // namespace app
