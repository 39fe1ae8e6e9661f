/*
 * Reads orders, checkout replies and payment methods from the panel's JSON and formats order
 * amounts. Plain and detailed orders share one reader for their common fields, and the list and
 * creation readers end in the same path. Checkout replies are normalised to a type and data in
 * text form, which the two predicates then compare.
 */
#include "panel/order.h"

namespace app {

using namespace PanelJson;

namespace {

// Fills an existing order by reference, so that OrderDetail can pass itself as its base part. Only
// the trade number is required.
void readOrder(Order& order, const Json& object)
{
    requireObject(object, "order");
    order.tradeNo = requiredText(object, "trade_no");
    order.planId = integer(object, "plan_id");
    order.totalAmount = integer(object, "total_amount");
    order.status = integer(object, "status").value_or(0);
    order.createdAt = integer(object, "created_at");
}

}  // namespace

QString Order::amountText() const
{
    if (!totalAmount)
        return QStringLiteral("¥0");
    const qint64 cents = *totalAmount;
    // The sign is taken off first because a C++ remainder keeps the sign of the dividend. So -1250
    // gives "-¥12.50", and 5 gives "¥0.05" thanks to the zero padding.
    const qint64 whole = cents < 0 ? -cents : cents;
    return QStringLiteral("%1¥%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

Order Order::fromJson(const Json& object)
{
    Order order;
    readOrder(order, object);
    return order;
}

Order Order::fromCreation(const Json& value)
{
    // A bare trade number leaves the other fields at their defaults, with status 0 and no amount.
    if (value.is_string()) {
        Order order;
        order.tradeNo = toQString(value.get<std::string>());
        return order;
    }
    return fromJson(value);
}

QList<Order> Order::listFromJson(const Json& value)
{
    QList<Order> orders;
    if (value.is_array()) {
        for (const Json& element : value)
            orders.append(fromJson(element));
    }
    return orders;
}

OrderDetail OrderDetail::fromJson(const Json& object)
{
    OrderDetail detail;
    readOrder(detail, object);
    detail.balanceAmount = integer(object, "balance_amount");
    detail.surplusAmount = integer(object, "surplus_amount");
    detail.refundAmount = integer(object, "refund_amount");
    return detail;
}

bool OrderDetail::hasDeductions() const
{
    // A refund alone does not count as a deduction.
    return balanceAmount.value_or(0) > 0 || surplusAmount.value_or(0) > 0;
}

CheckoutResult CheckoutResult::fromJson(const Json& object)
{
    CheckoutResult result;
    const Json& data = member(object, "data");
    // The test is on the key, so an explicit null "type" skips this shortcut and leaves the type
    // empty.
    if (data.is_string() && !has(object, "type")) {
        result.type = QStringLiteral("url");
        result.data = toQString(data.get<std::string>());
        return result;
    }
    const Json& type = member(object, "type");
    // Integers become text so that 1 and "1", or -1 and "-1", compare alike in the predicates.
    if (type.is_number_integer())
        result.type = QString::number(type.get<qint64>());
    else if (type.is_string())
        result.type = toQString(type.get<std::string>());
    if (!data.is_null())
        result.data = textForm(data);
    return result;
}

bool CheckoutResult::isRedirect() const
{
    return type
        && (*type == QLatin1String("1") || *type == QLatin1String("url") || *type == QLatin1String("redirect")
            || *type == QLatin1String("link"));
}

bool CheckoutResult::isPaidByBalance() const
{
    return type && *type == QLatin1String("-1");
}

QList<PaymentMethod> PaymentMethod::listFromJson(const Json& value)
{
    QList<PaymentMethod> methods;
    if (!value.is_array())
        return methods;
    for (const Json& element : value) {
        // One element that is no object fails the whole list.
        requireObject(element, "payment method");
        methods.append({requiredInteger(element, "id"), requiredText(element, "name")});
    }
    return methods;
}

}  // namespace app
