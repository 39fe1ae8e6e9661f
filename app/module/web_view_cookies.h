#pragma once

#include <QCoroTask>
#include <QString>

namespace app {

// Where the module finds the web engine's bridge: data/webengine.so beside the module, in the folder
// of the running program (as the host finds the module).
QString webEngineBridgeFile();

// Deletes every cookie of the profile that the client's web views use: the customer-service windows
// load in the web engine's default profile. Neither the host nor the module links the engine; the bridge
// that does is loaded here, on first use. The engine deletes the cookies on its own thread; the answer
// is true once that is asked (or when no web page was opened in this process, so there is nothing to
// clear and neither the bridge nor the engine is loaded for it), false when the bridge cannot be loaded
// or there is no profile.
QCoro::Task<bool> clearWebViewCookies(QString bridgeFile = webEngineBridgeFile());

}  // namespace app
