/*
 * Converts the shop settings between JSON and ShopConfig. A switch or tip whose key is missing
 * stays unset, and toJson leaves it out again, so "not configured" remains distinct from an
 * explicit false. The reset-traffic part is handed to ResetTrafficRule in both directions.
 */
#include "config/shop_config.h"

namespace app {

ShopConfig ShopConfig::fromJson(const Json& object)
{
    ShopConfig shop;
    shop.enable = ConfigJson::optBool(object, "enable", "shop.enable");
    shop.surplusEnable = ConfigJson::optBool(object, "surplusEnable", "shop.surplusEnable");
    shop.showPeriodCategory = ConfigJson::optBool(object, "showPeriodCategory", "shop.showPeriodCategory");
    // A null value leaves the list empty, but a lone text such as "vip" in place of ["vip"]
    // raises.
    const Json& keywords = ConfigJson::member(object, "priorityKeywords");
    if (keywords.is_array()) {
        for (const Json& element : keywords)
            shop.priorityKeywords.append(ConfigJson::textForm(element));
    } else if (!keywords.is_null()) {
        ConfigJson::fail("shop.priorityKeywords", "a list");
    }
    shop.periodicTip = ConfigJson::optText(object, "periodicTip", "shop.periodicTip");
    shop.onetimeTip = ConfigJson::optText(object, "onetimeTip", "shop.onetimeTip");
    shop.resetTraffic = ResetTrafficRule::fromJson(ConfigJson::member(object, "resetTraffic"));
    return shop;
}

Json ShopConfig::toJson() const
{
    Json out = Json::object();
    if (enable)
        out["enable"] = *enable;
    if (surplusEnable)
        out["surplusEnable"] = *surplusEnable;
    if (showPeriodCategory)
        out["showPeriodCategory"] = *showPeriodCategory;
    // An empty list is written as no key, which reads back as the same empty list.
    if (!priorityKeywords.isEmpty())
        out["priorityKeywords"] = ConfigJson::textList(priorityKeywords);
    if (periodicTip)
        out["periodicTip"] = ConfigJson::toStd(*periodicTip);
    if (onetimeTip)
        out["onetimeTip"] = ConfigJson::toStd(*onetimeTip);
    out["resetTraffic"] = resetTraffic.toJson();
    return out;
}

}  // namespace app
