#include "platform/web_engine_gate.h"

#include <QList>
#include <QtGlobal>

#include <atomic>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace app::WebEngineGate {

namespace {

std::atomic<bool> engineStarted{false};

}  // namespace

bool mayStart(bool runsAsRoot, bool disableSandboxSet, const QByteArray& chromiumFlags)
{
    if (!runsAsRoot)
        return true;
    // The engine turns its sandbox off when the variable is set at all, whatever its value.
    if (disableSandboxSet)
        return true;
    const QList<QByteArray> flags = chromiumFlags.simplified().split(' ');
    return flags.contains(QByteArrayLiteral("--no-sandbox"));
}

bool mayStart()
{
#ifdef Q_OS_LINUX
    const bool runsAsRoot = ::geteuid() == 0;
#else
    const bool runsAsRoot = false;
#endif
    return mayStart(runsAsRoot, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                    qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

void noteStarted()
{
    engineStarted = true;
}

bool started()
{
    return engineStarted;
}

}  // namespace app::WebEngineGate
