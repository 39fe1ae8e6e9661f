#pragma once

#include "panel/order.h"

#include <QCoroTask>
#include <QVariantMap>

namespace app {

// The order as the payment page takes it: the panel's JSON keys ("trade_no", "plan_id",
// "total_amount", "status", "created_at"), absent fields left out.
QVariantMap orderPageProperty(const Order& order);

// Opens the order payment page for the order and waits until it closes. True only when the page
// reports the order completed; leaving it any other way gives false.
QCoro::Task<bool> payOrder(Order order);

// "¥" with the order's total in yuan and two decimals; "¥0" without a total.
QString orderAmountText(const Order& order);

// A payment page that no browser could open: the dialog "无法打开支付页面" shows its link, which the
// user can copy ("复制链接") and open elsewhere to pay. Completes when the dialog closes.
QCoro::Task<> showPaymentLinkDialog(QString link);
// The link as it is shown: cut to a bound (the copy gives the whole link).
QString shownPaymentLink(const QString& link);
// Puts a payment link on the clipboard and says so.
void copyPaymentLink(const QString& link);

}  // namespace app
