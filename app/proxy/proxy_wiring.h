#pragma once

namespace app {

// The seams that the proxy area fills in the layers below it: the panel transport's view of the user's
// proxy and the pre-proxy. The module start-up calls it once before any service starts; tests that
// drive these services without the module call it too. Calling it again changes nothing.
void wireProxyServices();

}  // namespace app
