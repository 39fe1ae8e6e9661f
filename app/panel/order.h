#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One order. Amounts in cents, times in seconds since the epoch.
struct Order {
    QString tradeNo;
    std::optional<qint64> planId;  // 0 for a balance recharge
    std::optional<qint64> totalAmount;
    // 0 waiting for payment, 1 being activated, 2 cancelled, 3 completed, 4 offset.
    qint64 status = 0;
    std::optional<qint64> createdAt;

    static Order fromJson(const PanelJson::Json& object);
    // The reply of an order creation: a text is the trade number; anything else an order object.
    static Order fromCreation(const PanelJson::Json& value);
    // A list gives one order per element (each an object); anything else an empty list.
    static QList<Order> listFromJson(const PanelJson::Json& value);

    // The amount as shown on the payment page and in the order records: "¥" and the yuan value with
    // exactly two decimals ("¥12.50"), or "¥0" when the order has no amount.
    QString amountText() const;
};

// An order with its payment detail.
struct OrderDetail : Order {
    std::optional<qint64> balanceAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;

    static OrderDetail fromJson(const PanelJson::Json& object);
    bool hasDeductions() const;
};

// The panel's answer to paying an order.
struct CheckoutResult {
    std::optional<QString> type;
    std::optional<QString> data;

    // Read from the whole decoded reply object.
    static CheckoutResult fromJson(const PanelJson::Json& object);
    // The data is the payment page URL.
    bool isRedirect() const;
    // The order was paid in full from the balance.
    bool isPaidByBalance() const;
};

// One payment method offered for an order.
struct PaymentMethod {
    qint64 id = 0;
    QString name;

    // A list gives one method per element ("id" and "name" required); anything else an empty list.
    static QList<PaymentMethod> listFromJson(const PanelJson::Json& value);
};

}  // namespace app
