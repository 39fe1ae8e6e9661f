/*
 * Turns the shop operations into HTTP calls through the helpers of the base class and turns each
 * reply into an ApiResult. The methods share one pattern: build the request, await the reply, hand
 * it to a response handler (mostly with the model's static parser), and convert a std::exception
 * into a failure with a fixed text. checkout departs from it: it sends a form with extra headers
 * and judges status and body itself. The methods store nothing of their own, so the caller must
 * carry a trade number from one call to the next.
 */
#include "panel/plan_api.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/network_service.h"
#include "panel/token_service.h"

namespace app {

using namespace PanelJson;

// Binds the shared network and token services; the constructors inherited in the header let a
// caller supply the services itself.
PlanApi::PlanApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

QCoro::Task<ApiResult<QList<Plan>>> PlanApi::fetchPlans()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/plan/fetch"));
        // Parsing runs inside the try block too, so a std::exception raised while reading the
        // models ends as the same failure as a broken connection.
        co_return handleResponse<QList<Plan>>(response, &Plan::listFromJson, QStringLiteral("获取套餐列表"));
    } catch (const std::exception&) {
        co_return ApiResult<QList<Plan>>::failure(QStringLiteral("获取套餐列表失败，请稍后重试"));
    }
}

// The texts are taken by value because the coroutine may still be suspended when the caller's own
// strings are gone; a reference could dangle after the first co_await.
QCoro::Task<ApiResult<Order>> PlanApi::createOrder(qint64 planId, QString period, std::optional<QString> couponCode)
{
    try {
        Json body = Json::object();
        body["plan_id"] = planId;
        body["period"] = toStd(period);
        // Presence is tested before content, since an empty optional must not be dereferenced.
        if (couponCode && !couponCode->isEmpty())
            body["coupon_code"] = toStd(*couponCode);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/order/save"), body);
        co_return handleResponse<Order>(response, &Order::fromCreation, QStringLiteral("创建订单"));
    } catch (const std::exception&) {
        co_return ApiResult<Order>::failure(QStringLiteral("创建订单失败，请稍后重试"));
    }
}

// Shares the endpoint of createOrder; plan_id 0 and the period "deposit" set the request apart. An
// amount of 5000 is sent unchanged as deposit_amount 5000, which is 50.00 in the main unit.
QCoro::Task<ApiResult<Order>> PlanApi::createDepositOrder(qint64 amount)
{
    try {
        Json body = Json::object();
        body["plan_id"] = 0;
        body["period"] = "deposit";
        body["deposit_amount"] = amount;
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/order/save"), body);
        co_return handleResponse<Order>(response, &Order::fromCreation);
    } catch (const std::exception&) {
        co_return ApiResult<Order>::failure(QStringLiteral("创建充值订单失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<QList<Order>>> PlanApi::fetchOrders()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/order/fetch"));
        co_return handleResponse<QList<Order>>(response, &Order::listFromJson);
    } catch (const std::exception&) {
        co_return ApiResult<QList<Order>>::failure(QStringLiteral("获取订单列表失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<bool>> PlanApi::cancelOrder(QString tradeNo)
{
    try {
        Json body = Json::object();
        body["trade_no"] = toStd(tradeNo);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/order/cancel"), body);
        // The answer is a plain yes or no, so handleBoolResponse reads it and no model parser is
        // passed.
        co_return handleBoolResponse(response);
    } catch (const std::exception&) {
        co_return ApiResult<bool>::failure(QStringLiteral("取消订单失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<OrderDetail>> PlanApi::getOrderDetail(QString tradeNo)
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/order/detail?trade_no=") + tradeNo);
        co_return handleResponse<OrderDetail>(response, &OrderDetail::fromJson);
    } catch (const std::exception&) {
        co_return ApiResult<OrderDetail>::failure(QStringLiteral("获取订单详情失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<CheckoutResult>> PlanApi::checkout(QString tradeNo, qint64 methodId)
{
    const auto log = [](const QString& line) { logLine(u"PlanApi.checkout", line); };
    try {
        log(QStringLiteral("trade_no: %1, method: %2").arg(tradeNo).arg(methodId));
        // Form fields are texts, so the number is converted first: method 3 goes out as "3".
        const FormData fields = {{QStringLiteral("trade_no"), tradeNo},
                                 {QStringLiteral("method"), QString::number(methodId)}};
        // The Referer keeps the configured address as it stands. The Origin loses one trailing
        // slash, because an origin consists of scheme, host and port without a path.
        const QString referer = AppConfigService::instance().currentApiUrl();
        QString origin = referer;
        if (origin.endsWith(QLatin1Char('/')))
            origin.chop(1);
        HttpHeaders extra;
        extra.append({QStringLiteral("Referer"), referer});
        extra.append({QStringLiteral("Origin"), origin});
        const HttpResponse response = co_await postForm(QStringLiteral("api/v1/user/order/checkout"), fields, extra);
        log(QStringLiteral("Response status: %1").arg(response.statusCode));
        // The body carries the payment page's address with its token: only its length is logged.
        log(QStringLiteral("Response body: (%1 bytes)").arg(response.body.size()));
        const Json body = decodeJson(response);
        // Status 200 with an object body counts as success here, whatever the object says; its
        // meaning is left to CheckoutResult::fromJson.
        if (response.statusCode == 200 && body.is_object())
            co_return ApiResult<CheckoutResult>::ok(CheckoutResult::fromJson(body));
        // Reached for any status other than 200, and for a 200 whose body is no object.
        requireObject(body, "checkout reply");
        const Json& message = member(body, "message");
        // The panel's own message is preferred and the fixed text stands in for a null one. The
        // status goes along, so a 422 with a message gives that message and 422.
        co_return ApiResult<CheckoutResult>::failure(
            message.is_null() ? QStringLiteral("结算订单失败") : textForm(message), response.statusCode);
    } catch (const std::exception& error) {
        // The technical reason goes to the log only; the caller gets a fixed sentence.
        log(QStringLiteral("Error: ") + exceptionText(error));
        co_return ApiResult<CheckoutResult>::failure(QStringLiteral("结算订单失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<QList<PaymentMethod>>> PlanApi::getPaymentMethods()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/order/getPaymentMethod"));
        co_return handleResponse<QList<PaymentMethod>>(response, &PaymentMethod::listFromJson);
    } catch (const std::exception&) {
        co_return ApiResult<QList<PaymentMethod>>::failure(QStringLiteral("获取支付方式失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<QList<Coupon>>> PlanApi::fetchCoupons()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/coupon/fetch"));
        co_return handleResponse<QList<Coupon>>(response, &Coupon::listFromJson);
    } catch (const std::exception&) {
        co_return ApiResult<QList<Coupon>>::failure(QStringLiteral("获取优惠券列表失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<CouponCheckResult>> PlanApi::checkCoupon(QString code, qint64 planId)
{
    try {
        Json body = Json::object();
        body["code"] = toStd(code);
        // The code is checked for this one plan. Nothing of the answer is kept here, so
        // createOrder must be given the code again.
        body["plan_id"] = planId;
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/coupon/check"), body);
        co_return handleResponse<CouponCheckResult>(response, &CouponCheckResult::fromJson);
    } catch (const std::exception&) {
        co_return ApiResult<CouponCheckResult>::failure(QStringLiteral("检查优惠码失败，请稍后重试"));
    }
}

}  // namespace app
