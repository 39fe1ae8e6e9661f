/*
 * Answers, for one coupon, whether it is valid, what its texts say, what a price becomes and which
 * plans and periods it covers. The functions keep no state and take the current time as an
 * argument, so checks made with the same `now` agree with each other. isAvailable and
 * isExpiringSoon build on isExpired, which compares whole epoch seconds, while expiryText measures
 * the time left in milliseconds. The coupon's type picks the branch for badge, value and price:
 * type 1 takes off an amount in cents, type 2 a percentage.
 */
#include "coupon_rules.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace app::coupon_rules {

namespace {

constexpr qint64 kSoonSeconds = 259200;  // three days

qint64 seconds(const QDateTime& now)
{
    return now.toSecsSinceEpoch();  // whole seconds, rounded down
}

}  // namespace

bool isExpired(const Coupon& coupon, const QDateTime& now)
{
    // The strict comparison keeps the coupon valid through its last second: with endedAt 1000 it
    // is still valid at 1000.9 and expired at 1001.
    return coupon.endedAt < seconds(now);
}

bool isNotStarted(const Coupon& coupon, const QDateTime& now)
{
    return seconds(now) < coupon.startedAt;
}

bool isAvailable(const Coupon& coupon, const QDateTime& now)
{
    return !isExpired(coupon, now) && !isNotStarted(coupon, now);
}

bool isExpiringSoon(const Coupon& coupon, const QDateTime& now)
{
    const qint64 left = coupon.endedAt - seconds(now);
    return !isExpired(coupon, now) && left > 0 && left <= kSoonSeconds;
}

QString typeBadge(const Coupon& coupon)
{
    if (coupon.type == 1)
        return QStringLiteral("立减");
    if (coupon.type == 2)
        return QStringLiteral("限时");
    return {};
}

QString valueText(const Coupon& coupon)
{
    if (coupon.type == 1) {
        // Adding 0.5 before floor rounds halves up: 550 cents gives 6, 549 gives 5.
        const auto whole = static_cast<qint64>(std::floor(static_cast<double>(coupon.value) / 100.0 + 0.5));
        return QStringLiteral("¥") + QString::number(whole);
    }
    // The value is the share taken off, but the text names the share kept, in tenths: 15 leaves
    // 85, shown as 8.5.
    if (coupon.type == 2)
        return QString::number(static_cast<double>(100 - coupon.value) / 10.0, 'f', 1) + QStringLiteral("折");
    return {};
}

QString expiryText(const Coupon& coupon, const QDateTime& now)
{
    if (isExpired(coupon, now))
        return QStringLiteral("已过期");
    const QDateTime end = QDateTime::fromSecsSinceEpoch(coupon.endedAt);
    const qint64 leftMs = end.toMSecsSinceEpoch() - now.toMSecsSinceEpoch();
    // Each count is the whole time left in that unit, not a remainder: 53 hours give days 2 and
    // hours 53. The tests below therefore have to run from the longest unit to the shortest.
    const qint64 days = leftMs / 86400000;
    const qint64 hours = leftMs / 3600000;
    const qint64 minutes = leftMs / 60000;
    if (days >= 31)
        return end.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 到期");
    if (days >= 3)
        return QString::number(days) + QStringLiteral(" 天后到期");
    if (hours >= 24)
        return QStringLiteral("⏰ ") + QString::number(days) + QStringLiteral(" 天后到期");
    if (hours >= 1)
        return QStringLiteral("⏰ ") + QString::number(hours) + QStringLiteral(" 小时后到期");
    return QStringLiteral("⏰ ") + QString::number(minutes) + QStringLiteral(" 分钟后到期");
}

qint64 discountedPrice(const Coupon& coupon, qint64 price)
{
    // The upper bound keeps clamp's range valid for a negative price and stops a negative coupon
    // value from raising the price.
    if (coupon.type == 1)
        return std::clamp<qint64>(price - coupon.value, 0, std::max<qint64>(price, 0));
    if (coupon.type == 2) {
        // Whole cents times the kept percentage, divided by 100 with halves away from zero.
        const qint64 scaled = price * (100 - coupon.value);
        // With 15 percent off, 50 cents scale to 4250, and (4250 + 50) / 100 gives 43.
        return scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
    }
    return price;
}

QString periodLabel(const QString& key)
{
    static const std::pair<const char*, const char*> labels[] = {
        {"month_price", "月付"},     {"quarter_price", "季付"},     {"half_year_price", "半年付"},
        {"year_price", "年付"},      {"two_year_price", "两年付"},  {"three_year_price", "三年付"},
        {"onetime_price", "一次性"},
    };
    for (const auto& [name, label] : labels) {
        if (key == QLatin1String(name))
            return QString::fromUtf8(label);
    }
    return key;
}

QList<Plan> applicablePlans(const Coupon& coupon, const QList<Plan>& plans)
{
    if (!coupon.limitPlanIds || coupon.limitPlanIds->isEmpty())
        return plans;
    QList<Plan> chosen;
    for (const Plan& plan : plans) {
        // The coupon holds plan ids as text, so the numeric id is converted before the lookup.
        if (coupon.limitPlanIds->contains(QString::number(plan.id)))
            chosen << plan;
    }
    return chosen;
}

QList<PlanPeriod> applicablePeriods(const Coupon& coupon, const Plan& plan)
{
    QList<PlanPeriod> periods = plan.availablePeriods();
    // A missing or empty limit leaves all available periods in place.
    if (coupon.limitPeriod && !coupon.limitPeriod->isEmpty()) {
        periods.removeIf([&](const PlanPeriod& period) { return !coupon.limitPeriod->contains(period.key); });
    }
    return periods;
}

QString yuan(qint64 cents)
{
    return QStringLiteral("¥") + QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
}

}  // namespace app::coupon_rules
