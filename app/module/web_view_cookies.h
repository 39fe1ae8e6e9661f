#pragma once

#include <QCoroTask>

namespace app {

// Deletes every cookie of the profile that the client's web views use: the customer-service windows
// load in the web engine's default profile. The engine deletes them on its own thread; the answer is
// true once that is asked (or when no web page was opened in this process, so there is nothing to
// clear and the engine is not started for it), false when there is no profile.
QCoro::Task<bool> clearWebViewCookies();

}  // namespace app
