#include "proxy/proxy_wiring.h"

#include "panel/auth_service.h"
#include "panel/local_proxy.h"
#include "panel/network_service.h"
#include "proxy/clash_config_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/core_service.h"
#include "proxy/delay_test_service.h"
#include "proxy/desktop_core_service.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"

namespace app {

void wireProxyServices()
{
    // The panel transport routes through the user's proxy and the pre-proxy.
    LocalProxy::Hooks local;
    local.mixedPort = [] { return ProxyService::mixedPort; };
    local.userProxyRunning = [] { return ProxyService::instance().status().state == ProxyState::running; };
    local.coreReady = [] { return ProxyService::instance().isCoreReady(); };
    local.preProxyRunning = [] { return PreProxyService::instance().isRunning(); };
    local.preProxyServing = [] { return PreProxyService::instance().isServing(); };
    local.preProxyServingPort = [] { return PreProxyService::servingPort(); };
    local.preProxyForced = [] { return PreProxyService::isForced(); };
    local.startPreProxy = [] { return PreProxyService::instance().start(); };
    LocalProxy::set(std::move(local));

    // The core configuration loader: the TUN switch, whether a running core (the pre-proxy's, or the
    // user's configuration) takes the new configuration in the same process, and the transport's
    // routing after a load.
    CoreConfigLoader::Seams& loader = CoreConfigLoader::instance().seams();
    loader.tunEnabled = [] { return ProxyService::instance().tunEnabled(); };
    loader.preProxyRunning = [] {
        return PreProxyService::instance().isRunning()
               || (ProxyService::instance().isCoreReady() && DesktopCoreService::instance().isConnected());
    };
    loader.refreshNetworkRouting = [] { NetworkService::instance().refreshProxyConfig(); };

    ClashConfigService::instance().setMixedPortProvider([] { return ProxyService::mixedPort; });
    // Every sign-out cleans up the proxy.
    AuthService::instance().setProxyCleanup([]() -> QCoro::Task<> { co_await ProxyService::instance().cleanup(); });
    // A native core reports its VPN state to the proxy engine.
    CoreService::instance().setVpnStateCallback([](bool started) { ProxyService::instance().onNativeVpnStateChanged(started); });
    // Delay results show as they come.
    DelayTestService::instance().setProgressCallback([] { emit ProxyService::instance().changed(); });
}

}  // namespace app
