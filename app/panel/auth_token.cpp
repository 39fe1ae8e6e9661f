/*
 * Builds an AuthToken from a login reply. Both members are read before choosing, so a wrongly
 * typed "token" raises even beside "auth_data".
 */
#include "panel/auth_token.h"

namespace app {

AuthToken AuthToken::fromJson(const PanelJson::Json& data)
{
    const std::optional<QString> authData = PanelJson::text(data, "auth_data");
    const std::optional<QString> token = PanelJson::text(data, "token");
    return {authData ? *authData : token.value_or(QString())};
}

}  // namespace app
