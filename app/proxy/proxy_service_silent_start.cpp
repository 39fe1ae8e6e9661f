// The silent core start for subscription downloads (SilentCoreStart), under the names callers know.

#include "proxy/proxy_service.h"

#include "log/log.h"
#include "panel/network_service.h"

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

}  // namespace

std::optional<QString> ProxyService::buildMinimalConfig() const
{
    return SilentCoreStart::buildMinimalConfig(mixedPort);
}

QCoro::Task<bool> ProxyService::startCoreForSubscription()
{
    if (_state.coreReady) {
        plog(QStringLiteral("📡 内核已就绪，可直接使用代理"));
        co_return true;
    }
    co_return co_await _silentStart.start(mixedPort, _state.timings.silentSettle);
}

void ProxyService::notifyPreProxyPortReady()
{
    plog(QStringLiteral("📡 通知 NetworkService 代理端口已就绪..."));
    // The transport also leaves a fallen-back-to-direct state and its health check behind.
    NetworkService::instance().forceLocalProxy();
}

}  // namespace app
