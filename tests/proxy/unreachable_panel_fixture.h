#pragma once

// A fixture for the module's own panel requests through the core: a fake panel on loopback that the
// module addresses at a port refusing direct connections, which only the fake core's mixed proxy maps
// through to the panel; fresh proxy and pre-proxy services on a free mixed port (with port + 1 free).

#include "config_in_force.h"
#include "core_fixture.h"

#include "fakes/fake_http_server.h"
#include "panel/network_service.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"

#include <chrono>

namespace app::test {

class UnreachablePanelFixture : public CoreFixture {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        CoreFixture::SetUp();
        ASSERT_NE(panel.start(), 0);
        panel.route("GET", "/api/v1/guest/comm/config", FakeResponse::json({{"data", {{"is_email_verify", 0}}}}));
        unreachable = closedPort();
        // The core's proxy reaches the panel at the address that refuses direct connections.
        setSwitch("FAKE_CORE_PORT_MAP", QStringLiteral(R"({"%1": %2})").arg(unreachable).arg(panel.url().port()));

        ProxyService::resetSettings();
        ProxyService::mixedPort = freePortPair();
        ASSERT_NE(ProxyService::mixedPort, 0);
        ProxyService::instance().reset();
        PreProxyService::instance().reset();
        PreProxyService::Timings timings;
        timings.settle = 100ms;
        PreProxyService::instance().setTimings(timings);
        network().setTimeouts(3000ms, 3000ms);
    }

    void TearDown() override
    {
        PreProxyService::instance().reset();
        ProxyService::instance().reset();
        CoreFixture::TearDown();
    }

    static NetworkService& network() { return NetworkService::instance(); }

    // Puts a configuration in force whose panel is the unreachable address and whose pre-proxy section
    // has one relay node.
    void usePreProxyConfig(bool forced, const QString& panelUrl, const QString& relayPassword)
    {
        AppConfig config = AppConfig::builtinDefault();
        config.apiSettings.urls = {panelUrl};
        config.preProxy.enabled = true;
        config.preProxy.forced = forced;
        PreProxyNode node;
        node.name = QStringLiteral("relay");
        node.server = QStringLiteral("127.0.0.1");
        node.port = 443;
        node.cipher = QStringLiteral("aes-128-gcm");
        node.password = relayPassword;
        config.preProxy.nodes = {node};
        putConfigInForce(config);
    }

    FakeHttpServer panel;
    quint16 unreachable = 0;
};

}  // namespace app::test
