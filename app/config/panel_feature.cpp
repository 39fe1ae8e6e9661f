/*
 * Gives each optional panel feature its textual name, once bare and once with the enum's name in
 * front.
 */
#include "config/panel_feature.h"

namespace app {

QString panelFeatureName(PanelFeature feature)
{
    // The switch has no default branch, so compilers that check enum switches can report a newly
    // added feature that has no name here.
    switch (feature) {
    case PanelFeature::coupon: return QStringLiteral("coupon");
    case PanelFeature::couponFetch: return QStringLiteral("couponFetch");
    case PanelFeature::giftcard: return QStringLiteral("giftcard");
    case PanelFeature::deposit: return QStringLiteral("deposit");
    case PanelFeature::commissionTransfer: return QStringLiteral("commissionTransfer");
    case PanelFeature::checkin: return QStringLiteral("checkin");
    case PanelFeature::luckyCheckin: return QStringLiteral("luckyCheckin");
    case PanelFeature::newPeriod: return QStringLiteral("newPeriod");
    case PanelFeature::deleteAccount: return QStringLiteral("deleteAccount");
    case PanelFeature::autoRenewal: return QStringLiteral("autoRenewal");
    case PanelFeature::telegramBinding: return QStringLiteral("telegramBinding");
    case PanelFeature::ticket: return QStringLiteral("ticket");
    case PanelFeature::invite: return QStringLiteral("invite");
    case PanelFeature::changePassword: return QStringLiteral("changePassword");
    }
    // Reached only by a value outside the enum, such as a cast integer; toString then gives just
    // "PanelFeature.".
    return QString();
}

QString toString(PanelFeature feature)
{
    return QStringLiteral("PanelFeature.") + panelFeatureName(feature);
}

}  // namespace app
