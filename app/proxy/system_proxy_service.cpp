#include "proxy/system_proxy_service.h"

#include "log/log.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_values.h"

#include <exception>

namespace app {

namespace {

void slog(const QString& message) { logLine(u"SystemProxyService", message); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

std::optional<int>& SystemProxyService::lastEnabledPort()
{
    static std::optional<int> port;
    return port;
}

QList<int> SystemProxyService::ownPorts()
{
    const int mixed = ProxyService::mixedPort;
    QList<int> ports{mixed, mixed + 1};
    // If enable() used 7890 and the mixed port is now 8000, the list is 8000, 8001, 7890.
    if (lastEnabledPort() && !ports.contains(*lastEnabledPort()))
        ports << *lastEnabledPort();
    return ports;
}


QCoro::Task<bool> SystemProxyService::enable()
{
    try {
        const int port = ProxyService::mixedPort;
        // Recorded before the write, so disable() knows the port even if switchOn throws partway.
        lastEnabledPort() = port;
        co_await SystemProxyValues::instance().switchOn(QStringLiteral("127.0.0.1:%1").arg(port), ownPorts());
        slog(QStringLiteral("Windows 代理已启用"));
        co_return true;
    } catch (const std::exception& error) {
        slog(QStringLiteral("启用系统代理失败: %1").arg(errorText(error)));
    }
    co_return false;
}

QCoro::Task<bool> SystemProxyService::disable()
{
    try {
        // All four outcomes return true, notOurs included.
        switch (co_await SystemProxyValues::instance().switchOff(ownPorts())) {
        case SystemProxyOff::alreadyOff:
            slog(QStringLiteral("Windows 代理未启用，无需禁用"));
            break;
        case SystemProxyOff::notOurs:
            slog(QStringLiteral("系统代理指向其他程序，保持不变"));
            break;
        case SystemProxyOff::switchedOff:
            slog(QStringLiteral("Windows 代理已禁用"));
            break;
        case SystemProxyOff::restored:
            slog(QStringLiteral("Windows 代理已禁用"));
            slog(QStringLiteral("已恢复原有系统代理设置"));
            break;
        }
        co_return true;
    } catch (const std::exception& error) {
        slog(QStringLiteral("禁用系统代理失败: %1").arg(errorText(error)));
    }
    co_return false;
}

}  // namespace app
