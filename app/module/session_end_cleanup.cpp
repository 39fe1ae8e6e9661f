#include "module/session_end_cleanup.h"

#include "log/log.h"
#include "proxy/system_proxy_service.h"

#include <QCoroTask>

namespace app {

void clearSystemProxyAtSessionEnd()
{
    logLine(u"ShutdownHandler", QStringLiteral("Session ending, clearing system proxy"));
    // The stand-in's values are files and finish at once; a nested loop only runs while the values
    // need a child process.
    const bool ok = QCoro::waitFor(SystemProxyService::disable());
    logLine(u"ShutdownHandler", ok ? QStringLiteral("Proxy cleanup completed") : QStringLiteral("Failed to disable system proxy"));
}

}  // namespace app
