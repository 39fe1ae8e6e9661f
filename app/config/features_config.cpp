/*
 * Reads and writes the feature switches through one table that pairs a JSON key with a member, so
 * both directions walk the same list. The shop settings, the older key for commissionTransfer and
 * the deposit amounts are handled beside the table. A further plain switch needs a member and a
 * table row, with no change to either loop.
 */
#include "config/features_config.h"

#include <QStringList>

namespace app {
namespace {

struct Switch {
    const char* key;
    std::optional<bool> FeaturesConfig::*member;
};

// The switches in their written order.
constexpr Switch kSwitches[] = {
    {"coupon", &FeaturesConfig::coupon},
    {"giftcard", &FeaturesConfig::giftcard},
    {"commissionTransfer", &FeaturesConfig::commissionTransfer},
    {"couponFetch", &FeaturesConfig::couponFetch},
    {"checkin", &FeaturesConfig::checkin},
    {"luckyCheckin", &FeaturesConfig::luckyCheckin},
    {"newPeriod", &FeaturesConfig::newPeriod},
    {"autoRenewal", &FeaturesConfig::autoRenewal},
    {"deleteAccount", &FeaturesConfig::deleteAccount},
    {"ticket", &FeaturesConfig::ticket},
    {"invite", &FeaturesConfig::invite},
    {"trafficDetail", &FeaturesConfig::trafficDetail},
    {"changePassword", &FeaturesConfig::changePassword},
    {"perAppProxy", &FeaturesConfig::perAppProxy},
};

}  // namespace

FeaturesConfig FeaturesConfig::fromJson(const Json& value)
{
    FeaturesConfig features;
    if (!value.is_object())
        return features;

    const Json& shop = ConfigJson::member(value, "shop");
    // A bare true or false sets shop.enable alone and leaves the other shop settings at their
    // defaults.
    if (shop.is_boolean())
        features.shop.enable = shop.get<bool>();
    else if (shop.is_object())
        features.shop = ShopConfig::fromJson(shop);

    for (const Switch& entry : kSwitches)
        features.*entry.member = ConfigJson::optBool(value, entry.key, "features.switch");
    // This must follow the loop, which assigns commissionTransfer. It tests for absence and not
    // for the value: commissionTransfer false with redeemCode true stays false.
    if (!features.commissionTransfer)
        features.commissionTransfer = ConfigJson::optBool(value, "redeemCode", "features.redeemCode");

    const Json& amounts = ConfigJson::member(value, "depositAmounts");
    if (amounts.is_array()) {
        // An empty list in the document gives a present but empty value, unlike an absent key, and
        // toJson() writes it back as an empty list.
        QList<qint64> list;
        for (const Json& element : amounts)
            list.append(ConfigJson::truncated(element, "features.depositAmounts"));
        features.depositAmounts = list;
    } else if (!amounts.is_null()) {
        ConfigJson::fail("features.depositAmounts", "a list");
    }
    return features;
}

Json FeaturesConfig::toJson() const
{
    Json out = Json::object();
    out["shop"] = shop.toJson();
    for (const Switch& entry : kSwitches) {
        if (const auto& value = this->*entry.member)
            out[entry.key] = *value;
        // The amounts have no table row, so they are tied to the couponFetch row to be inserted
        // right after it. The test stands outside the one above, so they are written even when
        // couponFetch itself is unset.
        if (entry.member == &FeaturesConfig::couponFetch && depositAmounts) {
            Json list = Json::array();
            for (const qint64 amount : *depositAmounts)
                list.push_back(amount);
            out["depositAmounts"] = std::move(list);
        }
    }
    return out;
}

QString FeaturesConfig::toString() const
{
    return QStringLiteral("FeaturesConfig(") + ConfigJson::toQString(toJson().dump()) + QLatin1Char(')');
}

}  // namespace app
