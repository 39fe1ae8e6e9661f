#pragma once

#include "panel/coupon.h"
#include "panel/plan.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace app {

// What the coupon page shows of one coupon, against the moment `now`. A coupon is valid from its
// start to its end, both included; one without an end has already ended.
namespace coupon_rules {

bool isExpired(const Coupon& coupon, const QDateTime& now);
bool isNotStarted(const Coupon& coupon, const QDateTime& now);
bool isAvailable(const Coupon& coupon, const QDateTime& now);
// Not expired and ending within three days.
bool isExpiringSoon(const Coupon& coupon, const QDateTime& now);

// "立减" (amount off), "限时" (percentage off), "" for another type.
QString typeBadge(const Coupon& coupon);
// "¥5" (an amount in whole yuan, halves up), "8.5折" (a percentage off), "" for another type.
QString valueText(const Coupon& coupon);
// "已过期", "2025-03-07 到期", "12 天后到期", "⏰ 2 天后到期", "⏰ 5 小时后到期", "⏰ 12 分钟后到期".
QString expiryText(const Coupon& coupon, const QDateTime& now);
// A price in cents after the coupon: an amount off never goes below 0; a percentage off is rounded
// to the nearest cent, halves away from zero; another type leaves the price.
qint64 discountedPrice(const Coupon& coupon, qint64 price);

// The label of a price key ("month_price" → "月付"); an unknown key unchanged.
QString periodLabel(const QString& key);
// The plans the coupon applies to, in the list's order: every plan when it names none.
QList<Plan> applicablePlans(const Coupon& coupon, const QList<Plan>& plans);
// The plan's periods that the coupon may buy.
QList<PlanPeriod> applicablePeriods(const Coupon& coupon, const Plan& plan);

// "¥" with cents / 100 and two decimals.
QString yuan(qint64 cents);

}  // namespace coupon_rules

}  // namespace app
