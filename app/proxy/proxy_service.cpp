#include "proxy/proxy_service.h"

#include "config/secure_storage.h"
#include "shell/log/log.h"

namespace app {

ProxyService& ProxyService::instance()
{
    static ProxyService* service = new ProxyService();
    return *service;
}

QCoro::Task<> ProxyService::loadProxyPort()
{
    if (portLoaded)
        co_return;
    portLoaded = true;
    const std::optional<QString> stored = co_await secureRead(QStringLiteral("proxy_port"));
    bool ok = false;
    const int port = stored ? stored->trimmed().toInt(&ok) : 0;
    mixedPort = ok ? port : 6789;
}

void ProxyService::setStatus(ProxyStatus status)
{
    _status = status;
    emit statusChanged(status);
}

void ProxyService::resetCoreReady()
{
    _isCoreReady = false;
    logLine(u"ProxyService", QStringLiteral("🔄 内核就绪状态已重置"));
}

}  // namespace app
