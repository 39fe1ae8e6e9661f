#include "module/wiring.h"

#include "log/log.h"
#include "platform/platform_log.h"
#include "proxy/proxy_wiring.h"
#include "state/user_provider.h"
#include "support/customer_service.h"

namespace app {

void wireServices()
{
    // platform -> log
    setPlatformLogSink([](QStringView tag, const QString& message) { logLine(tag, message); });
    // panel -> proxy: the transport's routes through the user's proxy and the pre-proxy
    wireProxyServices();
    // state -> support: the support chat follows the signed-in user
    UserProvider::setSupportChat({
        [](User user) { return CustomerService::instance().initializeGlobalClient(std::move(user)); },
        [] { CustomerService::instance().disconnectGlobalClient(); },
    });
}

}  // namespace app
