/*
 * Reads plans from the panel's JSON, writes them back and derives the periods, lowest price and
 * traffic text from them. One table ties each price field to its two JSON names, and reading,
 * writing and the period list all walk it. Prices may come flat in cents or nested in yuan; the
 * model keeps cents. The lowest price is taken from the available periods, so both follow the same
 * rules.
 */
#include "panel/plan.h"

#include <array>

namespace app {

using namespace PanelJson;

namespace {

// The member pointer lets one loop read or write any of the price fields.
struct PriceKey {
    const char* key;
    const char* pricesKey;
    std::optional<qint64> Plan::*field;
};

// The order matters: availablePeriods() pairs the first seven rows with its labels by index. A new
// period needs a row and a label at the same position, with the reset row kept last.
const std::array<PriceKey, 8> priceKeys = {{
    {"month_price", "monthly", &Plan::monthPrice},
    {"quarter_price", "quarterly", &Plan::quarterPrice},
    {"half_year_price", "half_yearly", &Plan::halfYearPrice},
    {"year_price", "yearly", &Plan::yearPrice},
    {"two_year_price", "two_yearly", &Plan::twoYearPrice},
    {"three_year_price", "three_yearly", &Plan::threeYearPrice},
    {"onetime_price", "onetime", &Plan::onetimePrice},
    {"reset_price", "reset_traffic", &Plan::resetPrice},
}};

}  // namespace

Plan Plan::fromJson(const Json& object)
{
    requireObject(object, "plan");
    Plan plan;
    plan.id = requiredInteger(object, "id");
    plan.groupId = lenientInteger(member(object, "group_id"));
    plan.name = requiredText(object, "name");
    plan.content = text(object, "content");
    const Json& prices = member(object, "prices");
    if (!prices.is_null() && !prices.is_object())
        throw ModelReadError("\"prices\" must be an object");
    for (const PriceKey& price : priceKeys) {
        // The flat key in cents wins; "prices" is consulted just when it gives no number. There a
        // "monthly" of 9.9 yuan becomes 990. A flat 0 counts as a value, so it blocks the nested
        // price.
        std::optional<qint64> cents = lenientInteger(member(object, price.key));
        if (!cents && prices.is_object())
            cents = yuanToCents(member(prices, price.pricesKey));
        plan.*price.field = cents;
    }
    plan.transferEnable = lenientInteger(member(object, "transfer_enable")).value_or(0);
    plan.speedLimit = lenientInteger(member(object, "speed_limit"));
    plan.deviceLimit = lenientInteger(member(object, "device_limit"));
    plan.resetTrafficMethod = lenientInteger(member(object, "reset_traffic_method"));
    plan.sort = lenientInteger(member(object, "sort"));
    const Json& show = member(object, "show");
    // Hidden takes an explicit zero or false; an absent, null or text value leaves the plan shown.
    const bool hidden = (show.is_number() && show.get<double>() == 0.0) || (show.is_boolean() && !show.get<bool>());
    plan.show = !hidden;
    return plan;
}

Json Plan::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["group_id"] = orNull(groupId);
    out["name"] = toStd(name);
    out["content"] = orNull(content);
    // Written under the flat keys in cents, which fromJson reads first, so no "prices" object is
    // needed.
    for (const PriceKey& price : priceKeys)
        out[price.key] = orNull(this->*price.field);
    out["transfer_enable"] = transferEnable;
    out["speed_limit"] = orNull(speedLimit);
    out["device_limit"] = orNull(deviceLimit);
    out["reset_traffic_method"] = orNull(resetTrafficMethod);
    out["sort"] = orNull(sort);
    out["show"] = show;
    return out;
}

QList<PlanPeriod> Plan::availablePeriods() const
{
    static const std::array<const char*, 7> labels = {"月付", "季付", "半年付", "年付", "两年付", "三年付", "一次性"};
    QList<PlanPeriod> periods;
    // Bounded by the labels, not the table, which leaves out the reset price in the eighth row.
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::optional<qint64>& price = this->*priceKeys[i].field;
        if (price && *price > 0)
            periods.append({QString::fromLatin1(priceKeys[i].key), QString::fromUtf8(labels[i]), *price});
    }
    return periods;
}

std::optional<qint64> Plan::lowestPrice() const
{
    std::optional<qint64> lowest;
    // Going through the periods keeps zero prices and the reset price out of the minimum.
    for (const PlanPeriod& period : availablePeriods()) {
        if (!lowest || period.price < *lowest)
            lowest = period.price;
    }
    return lowest;
}

QString Plan::transfer() const
{
    // 500 gives "500 GB", 1024 gives "1.0 TB" and 1536 gives "1.5 TB".
    if (transferEnable < 1024)
        return QString::number(transferEnable) + QStringLiteral(" GB");
    return QString::number(static_cast<double>(transferEnable) / 1024.0, 'f', 1) + QStringLiteral(" TB");
}

QString Plan::toString() const
{
    return QStringLiteral("Plan(id: %1, name: %2, lowestPrice: %3, transfer: %4)")
        .arg(QString::number(id), name, orNullText(lowestPrice()), transfer());
}

QList<Plan> Plan::listFromJson(const Json& value)
{
    QList<Plan> plans;
    if (!value.is_array())
        return plans;
    for (const Json& element : value) {
        // Each plan is parsed before its show flag is tested, so an unreadable hidden plan still
        // fails the whole list.
        Plan plan = fromJson(element);
        if (plan.show)
            plans.append(std::move(plan));
    }
    return plans;
}

}  // namespace app
