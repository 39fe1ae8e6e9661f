/*
 * Defines the one table that says which optional features each panel type offers.
 */
#include "config/panel_feature_table.h"

namespace app {

using enum PanelFeature;

// Rows and features may stand in any order, because the constructor places them by enum value;
// whatever is not listed stays false.
const PanelFeatureTable panelFeatureTable{
    {PanelType::v2board, {coupon, commissionTransfer, ticket, invite, changePassword}},
    {PanelType::v2boardRuel,
     {coupon, giftcard, deposit, commissionTransfer, newPeriod, autoRenewal, telegramBinding, ticket, invite,
      changePassword}},
    {PanelType::quorrel,
     {coupon, couponFetch, giftcard, deposit, commissionTransfer, checkin, luckyCheckin, newPeriod, deleteAccount,
      autoRenewal, telegramBinding, ticket, invite, changePassword}},
    {PanelType::xboard, {coupon, giftcard, commissionTransfer, telegramBinding, ticket, invite, changePassword}},
    {PanelType::sspanelMetron, {coupon, deposit, checkin, ticket, invite, changePassword}},
};

}  // namespace app
