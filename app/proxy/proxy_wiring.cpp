#include "proxy/proxy_wiring.h"

#include "panel/local_proxy.h"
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
}

}  // namespace app
