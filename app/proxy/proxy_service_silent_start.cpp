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

QCoro::Task<CoreProxyLease> ProxyService::holdCoreForSubscription()
{
    // Whether the core holds the subscription's configuration is read once no operation changes it;
    // the turn then stays with the download, so neither a connect nor the pre-proxy replaces the core
    // under it.
    ProxyOperationGate::Turn turn = co_await _state.gate.enter("代理拉取订阅");
    if (!turn)
        co_return CoreProxyLease{};
    if (_state.coreReady) {
        plog(QStringLiteral("📡 内核已就绪，可直接使用代理"));
        co_return CoreProxyLease{mixedPort, std::move(turn)};
    }
    const int port = mixedPort;  // the port the minimal configuration was written for
    const bool started = co_await _silentStart.start(port, _state.timings.silentSettle);
    if (!started)
        co_return CoreProxyLease{};
    co_return CoreProxyLease{port + 1, std::move(turn)};
}

QCoro::Task<bool> ProxyService::startCoreForSubscription()
{
    const CoreProxyLease lease = co_await holdCoreForSubscription();
    co_return bool(lease);
}

void ProxyService::notifyPreProxyPortReady()
{
    plog(QStringLiteral("📡 通知 NetworkService 代理端口已就绪..."));
    // The transport also leaves a fallen-back-to-direct state and its health check behind.
    NetworkService::instance().forceLocalProxy();
}

}  // namespace app
