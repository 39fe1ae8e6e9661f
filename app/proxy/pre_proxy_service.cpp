#include "proxy/pre_proxy_service.h"

#include "config/app_config_service.h"
#include "proxy/proxy_service.h"
#include "shell/log/log.h"

#include <QCoroAbstractSocket>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace app {

namespace {

void plog(const QString& message)
{
    logLine(u"PreProxyService", message);
}

}  // namespace

PreProxyService& PreProxyService::instance()
{
    static PreProxyService* service = new PreProxyService();
    return *service;
}

bool PreProxyService::isEnabled()
{
    const PreProxyConfig config = AppConfigService::preProxyConfig();
    return config.enabled && !config.nodes.isEmpty();
}

bool PreProxyService::isForced()
{
    const PreProxyConfig config = AppConfigService::preProxyConfig();
    return config.forced && config.enabled && !config.nodes.isEmpty();
}

int PreProxyService::port()
{
    return ProxyService::mixedPort + 1;
}

QCoro::Task<bool> PreProxyService::start()
{
    if (!isEnabled()) {
        plog(QStringLiteral("⚠️ 前置代理未启用"));
        co_return false;
    }
    if (_isRunning) {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        const bool answered = co_await qCoro(socket).connectToHost(QHostAddress::LocalHost, quint16(port()), QIODevice::ReadWrite,
                                                                    std::chrono::milliseconds(_portCheckTimeoutMs));
        socket.abort();
        if (answered) {
            plog(QStringLiteral("✅ 内核已在运行，端口验证通过"));
            co_return true;
        }
        plog(QStringLiteral("⚠️ 内核标记为运行但端口不可用，重新启动"));
        _isRunning = false;
    }
    bool started = false;
    try {
        if (_launcher) {
            const CoreLauncher launcher = _launcher;
            started = co_await launcher();
        }
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 前置代理启动失败: %1").arg(QString::fromUtf8(error.what())));
        started = false;
    }
    _isRunning = started;
    co_return started;
}

}  // namespace app
