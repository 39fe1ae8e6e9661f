#include "payment_request.h"

#include "payment_screen.h"

#include <QVariant>

namespace app {

QVariantMap orderPageProperty(const Order& order)
{
    QVariantMap map;
    map.insert(QStringLiteral("trade_no"), order.tradeNo);
    if (order.planId)
        map.insert(QStringLiteral("plan_id"), *order.planId);
    if (order.totalAmount)
        map.insert(QStringLiteral("total_amount"), *order.totalAmount);
    map.insert(QStringLiteral("status"), order.status);
    if (order.createdAt)
        map.insert(QStringLiteral("created_at"), *order.createdAt);
    return map;
}

QCoro::Task<bool> payOrder(Order order)
{
    co_return co_await PaymentScreen::open(std::move(order));
}

QString orderAmountText(const Order& order)
{
    if (!order.totalAmount)
        return QStringLiteral("¥0");
    return QStringLiteral("¥") + QString::number(static_cast<double>(*order.totalAmount) / 100.0, 'f', 2);
}

}  // namespace app
