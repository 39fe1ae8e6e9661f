#pragma once

#include <QString>

namespace app {

// The optional panel features. Each is available when the panel type supports it and its switch in
// the configuration allows it.
enum class PanelFeature {
    coupon,
    couponFetch,
    giftcard,
    deposit,
    commissionTransfer,
    checkin,
    luckyCheckin,
    newPeriod,
    deleteAccount,
    autoRenewal,
    telegramBinding,
    ticket,
    invite,
    changePassword,
};

QString panelFeatureName(PanelFeature feature);
// "PanelFeature.<name>".
QString toString(PanelFeature feature);

}  // namespace app
