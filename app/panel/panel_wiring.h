#pragma once

namespace app {

// The seams between the panel area's own services: an unauthorised reply (HTTP 401) to the transport
// signs out through the sign-in service and returns to "/login". The module start-up calls it once
// before any service starts; tests that drive these services without the module call it too. Calling it
// again changes nothing.
void wirePanelServices();

}  // namespace app
