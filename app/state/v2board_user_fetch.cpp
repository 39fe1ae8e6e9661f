// The user of a V2Board-style panel.

#include "state/v2board_user_fetch.h"

#include "log/log.h"
#include "panel/api_registry.h"

namespace app {

namespace {

// The user state's own log lines.
void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The user of the user-info reply with the traffic, token and link of the subscription reply; its
// uuid, plan and expiry unless the user-info reply has none.
User mergeUsers(const User& info, const User& subscribe)
{
    // Traffic, token and link are overwritten even when the info reply has them. The three
    // optional fields are only filled in: no plan in the info reply and 3 in the other gives 3,
    // but a plan of 0 counts as present and stays 0.
    User merged = info;
    merged.transferEnable = subscribe.transferEnable;
    merged.u = subscribe.u;
    merged.d = subscribe.d;
    merged.token = subscribe.token;
    merged.subscribeUrl = subscribe.subscribeUrl;
    if (!merged.uuid)
        merged.uuid = subscribe.uuid;
    if (!merged.planId)
        merged.planId = subscribe.planId;
    if (!merged.expiredAt)
        merged.expiredAt = subscribe.expiredAt;
    return merged;
}

}  // namespace

V2boardUserFetch::V2boardUserFetch(UserState& state, Hooks hooks)
    : _state(state)
    , _hooks(std::move(hooks))
{
}

QCoro::Task<> V2boardUserFetch::run()
{
    // Remembered before the first suspension; a sign-out during the requests moves the state's
    // number on.
    const quint64 epoch = _state.signInEpoch;
    UserApi& api = ApiRegistry::instance().userApi();
    // Tasks start at once: the three requests are on their way together.
    QCoro::Task<ApiResult<User>> infoTask = api.getUserInfo();
    QCoro::Task<ApiResult<UserSubscribe>> subscribeTask = api.getSubscribe();
    QCoro::Task<ApiResult<UserCommConfig>> settingsTask = api.getCommConfig();
    // Awaited one after another, yet the wait is about that of the slowest request, since all have
    // started.
    const ApiResult<User> info = co_await std::move(infoTask);
    const ApiResult<UserSubscribe> subscribe = co_await std::move(subscribeTask);
    const ApiResult<UserCommConfig> settings = co_await std::move(settingsTask);

    // Checked before anything is written, so a late reply brings back neither the old user nor an
    // old error.
    if (epoch != _state.signInEpoch) {
        ulog(QStringLiteral("登录状态已变化，忽略本次用户信息"));
        co_return;
    }
    if (!info.success || !info.data) {
        // Set before the session is expired, so the reason is still there to show once the user is
        // gone. Codes other than 401 and 403 keep the present user and sign-in.
        _state.error = info.message.value_or(QStringLiteral("获取用户信息失败"));
        if (info.code && (*info.code == 401 || *info.code == 403) && _hooks.expireSession)
            co_await _hooks.expireSession();
        co_return;
    }

    // Only the user request is essential. If the subscription request fails, the info reply is
    // used alone, and earlier subscription information stays.
    const bool subscribed = subscribe.success && subscribe.data;
    _state.user = subscribed ? mergeUsers(*info.data, subscribe.data->user) : *info.data;
    _state.error.reset();

    // Failed settings leave the previous ones in place.
    if (settings.success && settings.data) {
        _state.commConfig = settings.data;
        ulog(QStringLiteral("用户配置: isTelegram=") + flag(settings.data->isTelegram));
    }
    if (subscribed) {
        const SubscribeInfo& subscribeInfo = subscribe.data->subscribe;
        _state.subscribeInfo = subscribeInfo;
        ulog(QStringLiteral("订阅配置: allowNewPeriod=") + flag(subscribeInfo.allowNewPeriod));
        if (subscribeInfo.plan) {
            _state.planName = subscribeInfo.plan->name;
            ulog(QStringLiteral("从订阅信息获取套餐名称: %1 (可能已下架)").arg(subscribeInfo.plan->name));
        }
    }

    // A copy, because a sign-out during the plan request below may clear the user.
    const std::optional<qint64> planId = _state.user->planId;
    // The plan list is asked only when no name is known and the id is at least 1, which saves a
    // request in the usual case.
    if (!_state.planName && planId && *planId >= 1) {
        const ApiResult<QList<Plan>> plans = co_await ApiRegistry::instance().planApi().fetchPlans();
        if (plans.success && plans.data) {
            for (const Plan& plan : *plans.data) {
                if (plan.id == *planId) {
                    _state.planName = plan.name;
                    ulog(QStringLiteral("从商店列表获取套餐名称: ") + plan.name);
                    break;
                }
            }
        } else {
            // Not an error for the user: the account is loaded and just the plan name is missing.
            ulog(QStringLiteral("获取套餐列表失败: ") + plans.message.value_or(QString()));
        }
    } else if (!planId || *planId == 0) {
        // Without a plan, a name left from an earlier load must not stay on screen.
        _state.planName.reset();
    }

    // Tested again because the plan request can suspend: after a sign-out in that time, no support
    // chat may start for the departed user.
    if (_state.user && epoch == _state.signInEpoch && _hooks.userLoaded)
        _hooks.userLoaded(*_state.user);
}

}  // namespace app
