/*
 * Builds the panel API objects once, after the transport they send through is ready, and holds the
 * link to the subscription service. That service is attached from outside, so this code can clear
 * its cache through a callback without knowing its type.
 */
#include "panel/api_registry.h"

#include "log/log.h"
#include "panel/auth_service.h"
#include "panel/network_service.h"

namespace app {

namespace {

// The transport is initialised before the API objects are made, and a lost sign-in (401) is
// answered by the sign-in service from then on.
bool initTransport()
{
    NetworkService::instance().init();
    AuthService::instance();
    return true;
}

}  // namespace

// initTransport runs inside this static's initialisation, so nothing it calls may come back to
// instance().
ApiRegistry& ApiRegistry::instance()
{
    static const bool transportReady = initTransport();
    (void)transportReady;
    static ApiRegistry* registry = new ApiRegistry();
    return *registry;
}

ApiRegistry::ApiRegistry()
    : _userApi(std::make_unique<UserApi>())
    , _planApi(std::make_unique<PlanApi>())
    , _commApi(std::make_unique<CommApi>())
    , _statApi(std::make_unique<StatApi>())
    , _inviteApi(std::make_unique<InviteApi>())
    , _ticketApi(std::make_unique<TicketApi>())
    , _noticeApi(std::make_unique<NoticeApi>())
{
}

bool ApiRegistry::attachSubscriptionService(SubscriptionService* service, std::function<void()> clearCache)
{
    // A flag rather than the pointer decides, so attaching a null service also uses up the one
    // chance.
    if (_subscriptionAttached) {
        logLine(u"ApiRegistry", QStringLiteral("订阅服务已设置，忽略重复设置"));
        return false;
    }
    _subscriptionAttached = true;
    _subscriptionService = service;
    _clearSubscriptionCache = std::move(clearCache);
    return true;
}

void ApiRegistry::clearSubscriptionCache() const
{
    if (_clearSubscriptionCache)
        _clearSubscriptionCache();
}

}  // namespace app
