#pragma once

namespace app {

// What the module does when the desktop session ends (or the process is told to end): the system
// proxy is switched off while it points at one of this program's ports (the user's own values kept at
// connect come back), so that no setting is left pointing at a port that nobody serves; a proxy that
// the user set since stays. Runs to its end before it returns.
void clearSystemProxyAtSessionEnd();

}  // namespace app
