#pragma once

#include "panel/comm_api.h"
#include "panel/invite_api.h"
#include "panel/notice_api.h"
#include "panel/plan_api.h"
#include "panel/stat_api.h"
#include "panel/ticket_api.h"
#include "panel/user_api.h"

#include <functional>
#include <memory>

namespace app {

class SubscriptionService;

// The one place where the V2Board-style API objects live, each made once over the process-wide
// transport and token store, and the hand-out point of the subscription service.
class ApiRegistry {
public:
    // Made on first use: initialises the transport, then makes the API objects; never freed.
    static ApiRegistry& instance();

    ApiRegistry(const ApiRegistry&) = delete;
    ApiRegistry& operator=(const ApiRegistry&) = delete;

    UserApi& userApi() const { return *_userApi; }
    PlanApi& planApi() const { return *_planApi; }
    CommApi& commApi() const { return *_commApi; }
    StatApi& statApi() const { return *_statApi; }
    InviteApi& inviteApi() const { return *_inviteApi; }
    TicketApi& ticketApi() const { return *_ticketApi; }
    NoticeApi& noticeApi() const { return *_noticeApi; }

    // The process-wide subscription service, handed out unchanged. The proxy engine attaches it once
    // (with the way to forget its cached subscription); attaching again is refused.
    SubscriptionService* subscriptionService() const { return _subscriptionService; }
    bool attachSubscriptionService(SubscriptionService* service, std::function<void()> clearCache);
    // Makes the subscription service forget its cached subscription (nothing when none is attached).
    void clearSubscriptionCache() const;

private:
    ApiRegistry();

    const std::unique_ptr<UserApi> _userApi;
    const std::unique_ptr<PlanApi> _planApi;
    const std::unique_ptr<CommApi> _commApi;
    const std::unique_ptr<StatApi> _statApi;
    const std::unique_ptr<InviteApi> _inviteApi;
    const std::unique_ptr<TicketApi> _ticketApi;
    const std::unique_ptr<NoticeApi> _noticeApi;
    SubscriptionService* _subscriptionService = nullptr;
    std::function<void()> _clearSubscriptionCache;
    bool _subscriptionAttached = false;
};

}  // namespace app
