#pragma once

#include "config/shop_config.h"

#include <QList>

#include <optional>

namespace app {

// "features": the feature switches and the shop settings. Every switch is absent unless configured.
struct FeaturesConfig {
    ShopConfig shop;
    std::optional<bool> coupon;
    std::optional<bool> giftcard;
    // Read from "commissionTransfer", else from "redeemCode"; written as "commissionTransfer".
    std::optional<bool> commissionTransfer;
    std::optional<bool> couponFetch;
    // Balance recharge amounts; also the switch of the deposit feature.
    std::optional<QList<qint64>> depositAmounts;
    std::optional<bool> checkin;
    std::optional<bool> luckyCheckin;
    std::optional<bool> newPeriod;
    std::optional<bool> autoRenewal;
    std::optional<bool> deleteAccount;
    std::optional<bool> ticket;
    std::optional<bool> invite;
    std::optional<bool> trafficDetail;
    std::optional<bool> changePassword;
    std::optional<bool> perAppProxy;

    // Any value but an object gives the default without failing; a bad value inside raises.
    static FeaturesConfig fromJson(const Json& value);
    Json toJson() const;
    // A short text for diagnostics.
    QString toString() const;
};

}  // namespace app
