/*
 * Gives the network service two handlers that look up the sign-in service when they run, not at
 * wiring time.
 */
#include "panel/panel_wiring.h"

#include "panel/auth_service.h"
#include "panel/network_service.h"

namespace app {

void wirePanelServices()
{
    NetworkService::instance().setUnauthorizedHandlers([] { return AuthService::instance().logout(); },
                                                       [] { return AuthService::instance().navigateToLogin(); });
}

}  // namespace app
