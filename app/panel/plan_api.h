#pragma once

#include "panel/api_result.h"
#include "panel/base_api.h"
#include "panel/coupon.h"
#include "panel/order.h"
#include "panel/plan.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// The shop calls of a V2Board-style panel: plans, orders, checkout, payment methods and coupons.
// Every operation returns an ApiResult and never throws.
class PlanApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    PlanApi();

    // Shown plans only.
    QCoro::Task<ApiResult<QList<Plan>>> fetchPlans();
    // `period` is a price key ("month_price", ..., "reset_price"); the coupon code goes along only
    // when given and not empty.
    QCoro::Task<ApiResult<Order>> createOrder(qint64 planId, QString period,
                                              std::optional<QString> couponCode = std::nullopt);
    // A balance recharge of `amount` cents.
    QCoro::Task<ApiResult<Order>> createDepositOrder(qint64 amount);
    QCoro::Task<ApiResult<QList<Order>>> fetchOrders();
    QCoro::Task<ApiResult<bool>> cancelOrder(QString tradeNo);
    QCoro::Task<ApiResult<OrderDetail>> getOrderDetail(QString tradeNo);
    // A form POST with the panel's address as Referer and Origin.
    QCoro::Task<ApiResult<CheckoutResult>> checkout(QString tradeNo, qint64 methodId);
    QCoro::Task<ApiResult<QList<PaymentMethod>>> getPaymentMethods();
    QCoro::Task<ApiResult<QList<Coupon>>> fetchCoupons();
    QCoro::Task<ApiResult<CouponCheckResult>> checkCoupon(QString code, qint64 planId);
};

}  // namespace app
