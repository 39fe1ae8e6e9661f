/*
 * Runs PlanApi against the fake v2board panel and checks plans, orders, checkout and coupons, both
 * by the parsed result and by the request the panel received. SetUp() signs in the demo account,
 * whose stored state answers most calls, so orders have to be created, paid or cancelled in
 * sequence. Where a test needs an odd or failing reply, panel.route() replaces the answer of one
 * endpoint from then on.
 */
#include "panel/api_registry.h"
#include "panel/plan_api.h"
#include "v2board_test_support.h"

using namespace app;
using namespace app::test;
using Json = nlohmann::ordered_json;

namespace {

class PlanApiTest : public V2boardPanelTest {
protected:
    void SetUp() override
    {
        V2boardPanelTest::SetUp();
        signInDemo();
    }
    PlanApi& api() { return ApiRegistry::instance().planApi(); }
    // A reference into the fake's own state: a change made through it shows in the panel's next
    // answers.
    Json& demo() { return panel.account(FakeV2boardPanel::demoEmail()); }
};

TEST_F(PlanApiTest, PlansShownOnlyAndOddData)
{
    const ApiResult<QList<Plan>> plans = awaitTask(api().fetchPlans());
    ASSERT_TRUE(plans.success);
    ASSERT_EQ(plans.data->size(), 3);  // the demo's plan 3 is hidden
    // Amounts are whole hundredths, so 2500 is ¥25.00.
    EXPECT_EQ(plans.data->at(1).monthPrice, 2500);
    EXPECT_EQ(plans.data->at(1).quarterPrice, 6990);

    // An object in place of the list is read as no plans and still counts as success. A list with
    // one entry that lacks its id, as below, fails the whole call.
    panel.route("GET", "/api/v1/user/plan/fetch", FakePanel::v2Data({{"id", 1}, {"name", "x"}}));
    const ApiResult<QList<Plan>> object = awaitTask(api().fetchPlans());
    ASSERT_TRUE(object.success);
    EXPECT_TRUE(object.data->isEmpty());

    panel.route("GET", "/api/v1/user/plan/fetch", FakePanel::v2Data(Json::array({{{"name", "no id"}}})));
    EXPECT_EQ(awaitTask(api().fetchPlans()).message, QStringLiteral("获取套餐列表失败：服务器返回了无效的数据格式"));
}

TEST_F(PlanApiTest, PurchaseFromOrderToCompletion)
{
    // Without a balance nothing is deducted, so the order keeps the full monthly price of 2500 and
    // has to go through a payment method.
    demo()["balance"] = 0;
    const ApiResult<Order> created = awaitTask(api().createOrder(2, "month_price", QString()));
    ASSERT_TRUE(created.success) << created.message.value_or("").toStdString();
    // The bodies are compared as text, which fixes the order of the keys too. An empty coupon
    // leaves coupon_code out instead of sending it blank.
    EXPECT_EQ(panel.requestsTo("/api/v1/user/order/save").last().json().dump(), R"({"plan_id":2,"period":"month_price"})");
    const QString trade = created.data->tradeNo;
    EXPECT_FALSE(trade.isEmpty());
    // Creating an order yields its trade number but no amount; the amount has to be fetched with
    // getOrderDetail().
    EXPECT_FALSE(created.data->totalAmount);

    const ApiResult<OrderDetail> detail = awaitTask(api().getOrderDetail(trade));
    ASSERT_TRUE(detail.success);
    EXPECT_EQ(detail.data->totalAmount, 2500);
    EXPECT_EQ(detail.data->status, 0);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/order/detail").last().url.query(), "trade_no=" + trade);

    const ApiResult<QList<PaymentMethod>> methods = awaitTask(api().getPaymentMethods());
    ASSERT_TRUE(methods.success);
    ASSERT_EQ(methods.data->size(), 2);

    const ApiResult<CheckoutResult> checkout = awaitTask(api().checkout(trade, methods.data->first().id));
    ASSERT_TRUE(checkout.success);
    EXPECT_TRUE(checkout.data->isRedirect());
    // Checkout sends a form, unlike the JSON of the other posts, so its sign-in, Referer and
    // Origin headers are checked here as well.
    const RecordedRequest form = panel.requestsTo("/api/v1/user/order/checkout").last();
    EXPECT_EQ(form.form().queryItemValue("trade_no"), trade);
    EXPECT_EQ(form.form().queryItemValue("method"), "1");
    EXPECT_TRUE(form.header("content-type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_FALSE(form.header("authorization").isEmpty());
    // the configured base URL ends with "/": Referer keeps it, Origin drops it
    EXPECT_EQ(form.header("referer"), panel.apiUrl());
    EXPECT_EQ(form.header("origin"), panel.baseUrl());
    EXPECT_TRUE(log.contains(QStringLiteral("[PlanApi.checkout] trade_no: %1, method: 1").arg(trade)));
    EXPECT_TRUE(log.contains(QStringLiteral("[PlanApi.checkout] Response status: 200")));

    // the payment page completes the order; polling the detail sees status 3
    const ApiResult<OrderDetail> pending = awaitTask(api().getOrderDetail(trade));
    EXPECT_EQ(pending.data->status, 0);
    // For a redirect the checkout data is the address of the payment page; fetching it stands in
    // for the user paying.
    awaitTask(NetworkService::instance().get(*checkout.data->data));
    EXPECT_EQ(awaitTask(api().getOrderDetail(trade)).data->status, 3);

    const ApiResult<QList<Order>> orders = awaitTask(api().fetchOrders());
    ASSERT_TRUE(orders.success);
    // The order just made and one the demo account already had.
    EXPECT_EQ(orders.data->size(), 2);
}

TEST_F(PlanApiTest, OrderVariants)
{
    const ApiResult<Order> withCoupon = awaitTask(api().createOrder(1, "year_price", QStringLiteral("YEAR20")));
    ASSERT_TRUE(withCoupon.success);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/order/save").last().json().dump(),
              R"({"plan_id":1,"period":"year_price","coupon_code":"YEAR20"})");
    // The panel takes the account's balance (¥20.50) first: what it covered and what is left.
    const ApiResult<OrderDetail> detail = awaitTask(api().getOrderDetail(withCoupon.data->tradeNo));
    EXPECT_EQ(detail.data->balanceAmount, 2050);
    // The yearly price of 12000 less the 2050 taken from the balance leaves 9950 to pay.
    EXPECT_EQ(detail.data->totalAmount, 12000 - 2050);

    // The first order is still unpaid, and the panel allows no second one beside it. That is why
    // it is cancelled before the deposit below, and why cancelling it again finds nothing to
    // cancel.
    const ApiResult<Order> second = awaitTask(api().createOrder(1, "month_price"));
    EXPECT_FALSE(second.success);
    EXPECT_EQ(second.message, QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
    EXPECT_EQ(second.code, 400);

    ASSERT_TRUE(awaitTask(api().cancelOrder(withCoupon.data->tradeNo)).success);
    EXPECT_EQ(awaitTask(api().cancelOrder(withCoupon.data->tradeNo)).message, QStringLiteral("订单不存在或已支付"));

    const ApiResult<Order> deposit = awaitTask(api().createDepositOrder(5000));
    ASSERT_TRUE(deposit.success);
    // A deposit uses the same endpoint as a plan purchase, marked by plan 0 and the period
    // "deposit".
    EXPECT_EQ(panel.requestsTo("/api/v1/user/order/save").last().json().dump(),
              R"({"plan_id":0,"period":"deposit","deposit_amount":5000})");

    panel.route("GET", "/api/v1/user/order/fetch", FakePanel::v2Data({{"trade_no", "x"}}));
    const ApiResult<QList<Order>> odd = awaitTask(api().fetchOrders());
    ASSERT_TRUE(odd.success);
    EXPECT_TRUE(odd.data->isEmpty());
    panel.route("GET", "/api/v1/user/order/fetch", FakePanel::v2Data(Json::array({{{"status", 1}}})));
    EXPECT_EQ(awaitTask(api().fetchOrders()).message, QStringLiteral("服务器返回了无效的数据格式"));
}

// The text shown depends on how much of the failed reply can be used: the panel's own message if
// there is one, a fixed text for JSON without a message, and a request to try again later if the
// body is not JSON.
TEST_F(PlanApiTest, CheckoutOutcomes)
{
    const QString trade = awaitTask(api().createOrder(1, "month_price")).data->tradeNo;
    const QString path = QStringLiteral("/api/v1/user/order/checkout");

    panel.route("POST", path, FakePanel::v2Error(QStringLiteral("支付网关维护中")));
    const ApiResult<CheckoutResult> refused = awaitTask(api().checkout(trade, 1));
    EXPECT_EQ(refused.message, QStringLiteral("支付网关维护中"));
    EXPECT_EQ(refused.code, 400);

    panel.route("POST", path, FakeResponse::json(Json::object(), 422));
    EXPECT_EQ(awaitTask(api().checkout(trade, 1)).message, QStringLiteral("结算订单失败"));

    panel.route("POST", path, FakeResponse::text("<html>500</html>", "text/html", 500));
    const ApiResult<CheckoutResult> broken = awaitTask(api().checkout(trade, 1));
    EXPECT_EQ(broken.message, QStringLiteral("结算订单失败，请稍后重试"));
    // The HTML page is treated as a failed call and not as an answer of the panel, so its status
    // 500 is not passed on as a code.
    EXPECT_FALSE(broken.code);
    EXPECT_TRUE(log.contains(QStringLiteral("[PlanApi.checkout] Error: ")));

    // the fake's own answer: the balance covers the order
    panel.route("POST", path, [&](const RecordedRequest&) { return FakeResponse::json({{"type", -1}, {"data", true}}); });
    const ApiResult<CheckoutResult> paid = awaitTask(api().checkout(trade, 1));
    ASSERT_TRUE(paid.success);
    // Type -1 means that the balance paid for the order and there is no page to open.
    EXPECT_TRUE(paid.data->isPaidByBalance());
}

TEST_F(PlanApiTest, RefererAndOriginWithoutTrailingSlash)
{
    // The same panel, configured without the final slash: Referer repeats the address as
    // configured, so here it equals Origin.
    usePanel(PanelType::quorrel, {}, {panel.baseUrl()});
    const QString trade = awaitTask(api().createOrder(1, "month_price")).data->tradeNo;
    awaitTask(api().checkout(trade, 2));
    const RecordedRequest form = panel.requestsTo("/api/v1/user/order/checkout").last();
    EXPECT_EQ(form.header("referer"), panel.baseUrl());
    EXPECT_EQ(form.header("origin"), panel.baseUrl());
}

TEST_F(PlanApiTest, Coupons)
{
    const ApiResult<QList<Coupon>> coupons = awaitTask(api().fetchCoupons());
    ASSERT_TRUE(coupons.success);
    ASSERT_EQ(coupons.data->size(), 2);
    EXPECT_EQ(coupons.data->at(1).limitPeriod, QStringList({"year_price"}));

    const ApiResult<CouponCheckResult> check = awaitTask(api().checkCoupon("WELCOME10", 1));
    ASSERT_TRUE(check.success);
    EXPECT_EQ(check.data->type, 1);
    EXPECT_EQ(check.data->value, 1000);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/coupon/check").last().json().dump(), R"({"code":"WELCOME10","plan_id":1})");
    // YEAR20 exists but is not valid for plan 4, while NOPE is unknown; the panel's two reasons
    // reach the caller unchanged.
    EXPECT_EQ(awaitTask(api().checkCoupon("YEAR20", 4)).message, QStringLiteral("该订阅无法使用此优惠码"));
    EXPECT_EQ(awaitTask(api().checkCoupon("NOPE", 1)).message, QStringLiteral("优惠券无效"));

    // Keep this step last, since it points all later calls at a port where nothing listens. Each
    // method then reports the lost connection with a text of its own.
    usePanel(PanelType::quorrel, {}, {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
    EXPECT_EQ(awaitTask(api().fetchCoupons()).message, QStringLiteral("获取优惠券列表失败，请稍后重试"));
    EXPECT_EQ(awaitTask(api().fetchPlans()).message, QStringLiteral("获取套餐列表失败，请稍后重试"));
    EXPECT_EQ(awaitTask(api().checkout("T", 1)).message, QStringLiteral("结算订单失败，请稍后重试"));
}

}  // namespace
