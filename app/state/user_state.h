#pragma once

#include "panel/user.h"
#include "panel/user_api.h"
#include "panel/user_comm_config.h"

#include <QString>

#include <functional>
#include <optional>

namespace app {

// What the user's plan allows, in this order.
enum class SubscriptionStatus { none, expired, trafficExhausted, valid };

// "SubscriptionStatus.<value>".
QString enumText(SubscriptionStatus value);

// The signed-in user as both panel families fill it: the account, the panel's settings for it, the
// subscription information, the plan name, the loading flag, the last error text and whether today's
// check-in is done, with the values the screens derive from them. UserProvider owns one and hands it
// to its parts (the fetch of each family, the check-ins, the account actions); whoever changes it
// calls notify() when the change is complete.
class UserState {
public:
    explicit UserState(std::function<void()> changed);

    // Tells UserProvider's listeners.
    void notify() const { _changed(); }
    // Back to no user. The sign-in epoch moves on, so a fetch still running drops its answer.
    void reset();

    std::optional<User> user;
    bool isLoading = false;
    std::optional<QString> error;
    std::optional<UserCommConfig> commConfig;
    std::optional<SubscribeInfo> subscribeInfo;
    std::optional<QString> planName;
    bool checkedInToday = false;
    // Counts the ends of a sign-in (logout, forced sign-out): a fetch that was started for an earlier
    // sign-in must not bring its user back.
    quint64 signInEpoch = 0;

    // --- derived values ---

    bool canUseProxy() const;
    // None when no user is present.
    std::optional<QString> proxyBlockReason() const;
    bool isQuorrel() const;
    bool canBindTelegram() const;
    bool canStartNewPeriod() const;
    QString balanceText() const;
    QString expiryText() const;
    double usageRatio() const;
    QString remainingText() const;
    QString usedText() const;
    SubscriptionStatus subscriptionStatus() const;
    QString displayName() const;

private:
    std::function<void()> _changed;
};

}  // namespace app
