#pragma once

#include <QByteArray>

namespace app {

// Whether the web engine (the customer-service web pages) may start in this process, and whether it
// was started. Its sandbox cannot run as root on Linux, and there the engine ends the whole process
// when it starts with the sandbox on; so as root it starts only when the user switched the sandbox
// off (QTWEBENGINE_DISABLE_SANDBOX set, or --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS).
namespace WebEngineGate {

// The rule: the engine may start unless it runs as root with the sandbox on.
bool mayStart(bool runsAsRoot, bool disableSandboxSet, const QByteArray& chromiumFlags);
// The rule for this process and its environment.
bool mayStart();

// A web page was opened in this process (the engine and its cookie store are in use).
void noteStarted();
bool started();

}  // namespace WebEngineGate

}  // namespace app
