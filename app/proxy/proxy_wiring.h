#pragma once

namespace app {

// The seams between the proxy area's services and those of the panel below it: the panel transport's
// view of the user's proxy and the pre-proxy, the sign-out's proxy clean-up, and what the core
// configuration loader, the configuration generator and the delay tests read of the proxy engine.
// The module start-up calls it once before any service starts; tests that drive these services without
// the module call it too. Calling it again changes nothing.
void wireProxyServices();

}  // namespace app
