#pragma once

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_panel.h"
#include "fakes/loopback_http_proxy.h"
#include "panel/network_service.h"
#include "panel/panel_wiring.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"
#include "proxy/proxy_wiring.h"

#include <QTcpServer>

#include <memory>

namespace app::test {

// Puts a configuration in force for the rest of the test and forgets the selected endpoint.
void useConfig(const AppConfig& config);

inline PreProxyConfig preProxyConfig(bool enabled, bool forced, bool withNode = true)
{
    PreProxyConfig config;
    config.enabled = enabled;
    config.forced = forced;
    if (withNode) {
        PreProxyNode node;
        node.name = QStringLiteral("relay");
        node.server = QStringLiteral("127.0.0.1");
        node.port = 443;
        config.nodes.append(node);
    }
    return config;
}

inline AppConfig configWith(const QStringList& urls, const PreProxyConfig& preProxy = {})
{
    AppConfig config = AppConfig::builtinDefault();
    config.apiSettings.urls = urls;
    config.preProxy = preProxy;
    return config;
}

// The transport with short time-outs, the mixed port on a free pair, and a pre-proxy whose "core" is
// a loopback HTTP proxy on mixedPort + 1.
class TransportTest : public AppTest {
protected:
    void SetUp() override
    {
        wirePanelServices();  // as the module start-up does
        wireProxyServices();
        panel.start();
        ProxyService::mixedPort = freePortPair();
        ASSERT_NE(ProxyService::mixedPort, 0);
        auto& network = NetworkService::instance();
        network.setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(400));
        network.setHealthCheckTimeouts(std::chrono::milliseconds(1000));
        network.setHealthCheckUrl(panel.url("/generate_204").toString());
        panel.route("GET", "/generate_204", FakeResponse::withStatus(204));
        PreProxyService::instance().setCoreLauncher([this]() -> QCoro::Task<bool> {
            ++launches;
            if (!launchSucceeds)
                co_return false;
            co_return preProxy.isListening() || preProxy.start(quint16(ProxyService::mixedPort + 1));
        });
    }

    // Routes by the configuration and waits until the routing is decided.
    void route(const PreProxyConfig& config, QStringList urls = {})
    {
        if (urls.isEmpty())
            urls << panel.apiUrl();
        useConfig(configWith(urls, config));
        NetworkService::instance().init();
        awaitTask(NetworkService::instance().configureProxy());
    }

    QString refusedUrl(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(refused).arg(path);
    }

    FakePanel panel;
    LoopbackHttpProxy preProxy;
    LogCapture log;
    quint16 refused = closedPort();
    bool launchSucceeds = true;
    int launches = 0;
};

}  // namespace app::test
