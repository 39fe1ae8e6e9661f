/*
 * Turns the panel's JSON into coupon values. The id and the code are read as required keys, while
 * the other keys fall back to a default or stay unset. A list goes through the single-coupon
 * reader, so an error in one entry ends the whole list.
 */
#include "panel/coupon.h"

namespace app {

using namespace PanelJson;

Coupon Coupon::fromJson(const Json& object)
{
    requireObject(object, "coupon");
    Coupon coupon;
    coupon.id = requiredInteger(object, "id");
    coupon.code = requiredText(object, "code");
    coupon.name = text(object, "name");
    coupon.type = integer(object, "type").value_or(1);
    coupon.value = integer(object, "value").value_or(0);
    coupon.limitPlanIds = textList(member(object, "limit_plan_ids"));
    coupon.limitPeriod = textList(member(object, "limit_period"));
    coupon.startedAt = integer(object, "started_at").value_or(0);
    coupon.endedAt = integer(object, "ended_at").value_or(0);
    return coupon;
}

QList<Coupon> Coupon::listFromJson(const Json& value)
{
    QList<Coupon> coupons;
    // A value that is not an array, null included, gives an empty list.
    if (value.is_array()) {
        for (const Json& element : value)
            coupons.append(fromJson(element));
    }
    return coupons;
}

CouponCheckResult CouponCheckResult::fromJson(const Json& object)
{
    requireObject(object, "coupon check");
    return {integer(object, "type"), integer(object, "value")};
}

}  // namespace app
