#include "module/session_end_cleanup.h"

#include "log/log.h"
#include "platform/process_end.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"

#include <QCoroTask>

#ifdef Q_OS_WIN
#include "platform/win/system_proxy_win.h"

#include <vector>
#endif

namespace app {

void clearSystemProxyAtSessionEnd()
{
#ifdef Q_OS_WIN
    // Inside the window's answer to WM_QUERYENDSESSION: the registry directly, no child process.
    std::vector<unsigned short> ports;
    for (const int port : SystemProxyService::ownPorts()) {
        if (port > 0 && port <= 65535)
            ports.push_back(static_cast<unsigned short>(port));
    }
    windows::clearSystemProxy(ports, SystemProxyValues::savedRegistryKey());  // writes its own "[ShutdownHandler]" lines
#else
    logLine(u"ShutdownHandler", QStringLiteral("Session ending, clearing system proxy"));
    // The stand-in's values are files and finish at once; a nested loop only runs while the values
    // need a child process.
    const bool ok = QCoro::waitFor(SystemProxyService::disable());
    logLine(u"ShutdownHandler", ok ? QStringLiteral("Proxy cleanup completed") : QStringLiteral("Failed to disable system proxy"));
#endif
}

void endWithoutGuiThread() noexcept
{
    killChildProcessesNow();
    SystemProxyValues::switchOffNow();
}

}  // namespace app
