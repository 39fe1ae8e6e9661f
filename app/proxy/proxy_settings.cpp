/*
 * Keeps the port and the two switches in static fields that other code reads directly, with a text
 * copy in secure storage. The load methods fill the fields from storage and the setters update
 * both. A port from either side must pass isValidPort: a bad stored one gives way to the default,
 * while a bad argument throws.
 */
#include "proxy/proxy_settings.h"

#include "config/secure_storage.h"
#include "log/log.h"

#include <stdexcept>

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

bool ProxySettings::isValidPort(int port)
{
    // With the controller on 19090, port 19090 fails the third test and 19089 the fourth, since
    // 19089 + 1 = 19090.
    return port >= kMinPort && port <= kMaxPort && port != kControllerPort && port + 1 != kControllerPort;
}

QCoro::Task<> ProxySettings::loadProxyPort()
{
    if (portLoaded)
        co_return;
    // Set before the read suspends, so a second call meanwhile returns at once instead of reading
    // again.
    portLoaded = true;
    const std::optional<QString> stored = co_await secureRead(QStringLiteral("proxy_port"));
    bool ok = false;
    const int port = stored ? stored->trimmed().toInt(&ok) : 0;
    if (stored && ok && !isValidPort(port))
        plog(QStringLiteral("⚠️ 已保存的端口 %1 不可用，使用默认端口 %2").arg(port).arg(kDefaultPort));
    mixedPort = ok && isValidPort(port) ? port : kDefaultPort;
}

QCoro::Task<> ProxySettings::loadProxySettings()
{
    const std::optional<QString> viaProxy = co_await secureRead(QStringLiteral("proxy_update_subscription"));
    updateSubscriptionViaProxy = viaProxy && *viaProxy == QStringLiteral("true");
    // An absent value keeps the current setting here, while the switch above falls to false.
    if (const std::optional<QString> remember = co_await secureRead(QStringLiteral("remember_last_node")))
        rememberLastNode = *remember == QStringLiteral("true");
}

QCoro::Task<> ProxySettings::setProxyPort(int port)
{
    if (port < kMinPort || port > kMaxPort)
        throw std::invalid_argument("端口必须在 1024-65534 之间");
    if (!isValidPort(port))
        throw std::invalid_argument("端口 19089 和 19090 不可用（19090 为内核控制端口）");
    // Stored first: if the write throws, mixedPort and portChanged stay as they were.
    co_await secureWrite(QStringLiteral("proxy_port"), QString::number(port));
    if (port != mixedPort)
        portChanged = true;
    mixedPort = port;
}

QCoro::Task<> ProxySettings::setUpdateSubscriptionViaProxy(bool enabled)
{
    updateSubscriptionViaProxy = enabled;
    co_await secureWrite(QStringLiteral("proxy_update_subscription"), flagText(enabled));
}

QCoro::Task<> ProxySettings::setRememberLastNode(bool enabled)
{
    rememberLastNode = enabled;
    co_await secureWrite(QStringLiteral("remember_last_node"), flagText(enabled));
}

void ProxySettings::resetSettings()
{
    mixedPort = kDefaultPort;
    portChanged = false;
    updateSubscriptionViaProxy = false;
    rememberLastNode = true;
    portLoaded = false;
}

}  // namespace app
