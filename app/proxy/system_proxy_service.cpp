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
    if (lastEnabledPort() && !ports.contains(*lastEnabledPort()))
        ports << *lastEnabledPort();
    return ports;
}

bool SystemProxyService::isOwnServer(const QString& server)
{
    const QString text = server.trimmed();
    const QString prefix = QStringLiteral("127.0.0.1:");
    if (!text.startsWith(prefix))
        return false;
    bool ok = false;
    const int port = text.mid(prefix.size()).toInt(&ok);
    if (!ok)
        return false;
    return ownPorts().contains(port);
}

QCoro::Task<bool> SystemProxyService::enable()
{
    try {
        const int port = ProxyService::mixedPort;
        auto& values = SystemProxyValues::instance();
        co_await values.writeEnabled(true);
        lastEnabledPort() = port;
        co_await values.writeServer(QStringLiteral("127.0.0.1:%1").arg(port));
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
        auto& values = SystemProxyValues::instance();
        const SystemProxySetting current = co_await values.read();
        if (!current.enabled) {
            slog(QStringLiteral("Windows 代理未启用，无需禁用"));
            co_return true;
        }
        if (!isOwnServer(current.server)) {
            slog(QStringLiteral("系统代理指向其他程序 (%1)，保持不变").arg(current.server));
            co_return true;
        }
        co_await values.writeEnabled(false);
        slog(QStringLiteral("Windows 代理已禁用"));
        co_return true;
    } catch (const std::exception& error) {
        slog(QStringLiteral("禁用系统代理失败: %1").arg(errorText(error)));
    }
    co_return false;
}

}  // namespace app
