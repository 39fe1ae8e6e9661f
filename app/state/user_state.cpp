// The signed-in user's state and the values the screens derive from it.

#include "state/user_state.h"

#include "config/app_config_service.h"
#include "panel/format_bytes.h"
#include "ui/date_format.h"

#include <algorithm>

namespace app {

// The text before the dot is fixed, because UserProvider cuts the name at that dot for QML. A
// value outside the enum also ends as "none".
QString enumText(SubscriptionStatus value)
{
    switch (value) {
    case SubscriptionStatus::expired:
        return QStringLiteral("SubscriptionStatus.expired");
    case SubscriptionStatus::trafficExhausted:
        return QStringLiteral("SubscriptionStatus.trafficExhausted");
    case SubscriptionStatus::valid:
        return QStringLiteral("SubscriptionStatus.valid");
    case SubscriptionStatus::none:
        break;
    }
    return QStringLiteral("SubscriptionStatus.none");
}

UserState::UserState(std::function<void()> changed)
    : _changed(std::move(changed))
{
}

// Calls no listener; the caller decides when to notify.
void UserState::reset()
{
    user.reset();
    isLoading = false;
    error.reset();
    commConfig.reset();
    subscribeInfo.reset();
    planName.reset();
    checkedInToday = false;
    // Counted up, not set to zero: a running fetch compares its saved number with this one, and a
    // return to an old number would let its answer through.
    ++signInEpoch;
}

// False without a user, in which case proxyBlockReason() gives no reason either.
bool UserState::canUseProxy() const
{
    return user && user->isServiceActive();
}

std::optional<QString> UserState::proxyBlockReason() const
{
    if (!user)
        return std::nullopt;
    return user->statusMessage();
}

bool UserState::isQuorrel() const
{
    return AppConfigService::instance().isQuorrel();
}

bool UserState::canBindTelegram() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::telegramBinding) && commConfig && commConfig->isTelegram;
}

// Needs both the configured feature and the panel's permission; until subscription information has
// been loaded the answer is false.
bool UserState::canStartNewPeriod() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::newPeriod) && subscribeInfo
        && subscribeInfo->allowNewPeriod;
}

// The balance is in hundredths. 1250 gives "¥12.50", 1200 gives "¥12" and -5 gives "¥-0.05".
QString UserState::balanceText() const
{
    if (!user || !user->balance)
        return QStringLiteral("¥0");
    const qint64 cents = *user->balance;
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    // The sign is taken off first, because division and remainder of a negative number would put a
    // minus into both parts.
    const qint64 magnitude = cents < 0 ? -cents : cents;
    QString amount = QString::number(magnitude / 100);
    // Padded to two digits, so 1205 reads "12.05" and not "12.5".
    if (magnitude % 100 != 0)
        amount += QStringLiteral(".%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("¥") + sign + amount;
}

QString UserState::expiryText() const
{
    // A missing expiry and a stored 0 both mean no expiry, so 0 is not shown as a date in 1970.
    if (!user || !user->expiredAt || *user->expiredAt == 0)
        return QStringLiteral("无期限");
    return formatUnixDate(*user->expiredAt, false);
}

double UserState::usageRatio() const
{
    // Also keeps the division below from a zero divisor.
    if (!user || user->transferEnable < 1)
        return 0.0;
    const double ratio = static_cast<double>(user->usedTransfer()) / static_cast<double>(user->transferEnable);
    // Use beyond the quota stays a full bar: 150 used of 100 gives 1.0, not 1.5.
    return std::min(ratio, 1.0);
}

QString UserState::remainingText() const
{
    return user ? formatBytes(user->remainingTraffic()) : QStringLiteral("0 B");
}

QString UserState::usedText() const
{
    return user ? formatBytes(user->usedTransfer()) : QStringLiteral("0 B");
}

// The order decides: a plan that is both expired and used up reports expired.
SubscriptionStatus UserState::subscriptionStatus() const
{
    if (!user || !user->planId || *user->planId == 0)
        return SubscriptionStatus::none;
    if (user->isExpired())
        return SubscriptionStatus::expired;
    // A quota below 1 is no limit here, so it stays valid whatever was used. With a quota of 100
    // and nothing remaining, the result is trafficExhausted.
    if (user->transferEnable < 1 || user->remainingTraffic() > 0)
        return SubscriptionStatus::valid;
    return SubscriptionStatus::trafficExhausted;
}

// An empty user name counts as missing, and the part of the email before the @ is shown instead.
QString UserState::displayName() const
{
    if (!user)
        return QStringLiteral("未登录");
    if (user->username && !user->username->isEmpty())
        return *user->username;
    return user->email.section(QLatin1Char('@'), 0, 0);
}

}  // namespace app
