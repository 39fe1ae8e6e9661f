/*
 * Pins down how the shop models read the panel's JSON: orders, checkout replies, payment methods,
 * coupons and gift card rewards. Each test parses a small literal and checks the resulting fields,
 * covering both defaults for absent values and the cases that must throw ModelReadError. The list
 * readers share one rule, that JSON which is no array gives an empty list, whereas a bad element
 * inside an array throws. No server or shared state is involved, so the tests can run in any
 * order.
 */
#include "panel/coupon.h"
#include "panel/gift_card_result.h"
#include "panel/order.h"

#include <gtest/gtest.h>

using namespace app;
using Json = nlohmann::ordered_json;

namespace {

TEST(OrderTest, ReadersOfOrdersAndTheirCreation)
{
    // A creation reply may be just the trade number as a string. The order then has status 0 and
    // leaves its optional fields unset, while an object is read in full.
    const Order created = Order::fromCreation(Json("2026123456"));
    EXPECT_EQ(created.tradeNo, "2026123456");
    EXPECT_EQ(created.status, 0);
    EXPECT_FALSE(created.totalAmount);
    EXPECT_FALSE(created.planId);

    const Order fromObject = Order::fromCreation(Json::parse(R"({"trade_no":"T1","total_amount":1500,"status":3})"));
    EXPECT_EQ(fromObject.tradeNo, "T1");
    EXPECT_EQ(fromObject.totalAmount, 1500);
    EXPECT_EQ(fromObject.status, 3);

    EXPECT_EQ(Order::fromJson(Json::parse(R"({"trade_no":"T"})")).status, 0);
    // The trade number is required, whereas a missing status falls back to 0.
    EXPECT_THROW(Order::fromJson(Json::parse(R"({"status":1})")), ModelReadError);
    EXPECT_THROW(Order::fromCreation(Json(true)), ModelReadError);
    // An amount given as a string is refused and not converted, even when it holds digits.
    EXPECT_THROW(Order::fromJson(Json::parse(R"({"trade_no":"T","total_amount":"15"})")), ModelReadError);

    EXPECT_TRUE(Order::listFromJson(Json::parse(R"({"trade_no":"T"})")).isEmpty());
    EXPECT_EQ(Order::listFromJson(Json::parse(R"([{"trade_no":"A"},{"trade_no":"B"}])")).size(), 2);
    // One bad element fails the whole list, so callers never get a list with entries silently
    // dropped.
    EXPECT_THROW(Order::listFromJson(Json::parse(R"([{"trade_no":"A"}, "B"])")), ModelReadError);
}

TEST(OrderTest, DetailDeductions)
{
    // A non-zero balance or surplus amount counts as a deduction, and zero counts the same as
    // absent. A refund does not count: 300 refunded with the other two at 0 gives false.
    const std::pair<const char*, bool> cases[] = {
        {R"({"trade_no":"T","balance_amount":0,"surplus_amount":500})", true},
        {R"({"trade_no":"T","balance_amount":100})", true},
        {R"({"trade_no":"T"})", false},
        {R"({"trade_no":"T","balance_amount":0,"surplus_amount":0,"refund_amount":300})", false},
    };
    for (const auto& [json, deductions] : cases)
        EXPECT_EQ(OrderDetail::fromJson(Json::parse(json)).hasDeductions(), deductions) << json;
    const OrderDetail detail = OrderDetail::fromJson(Json::parse(R"({"trade_no":"T","plan_id":2,"status":1,
        "refund_amount":300})"));
    EXPECT_EQ(detail.planId, 2);
    EXPECT_EQ(detail.status, 1);
    EXPECT_EQ(detail.refundAmount, 300);
}

TEST(CheckoutResultTest, ReplyKinds)
{
    struct Case {
        const char* json;
        std::optional<QString> type;
        std::optional<QString> data;
        bool redirect;
        bool balance;
    };
    // The type is kept as text, so -1 becomes "-1" and marks payment by balance. A missing type
    // becomes "url" and redirects, but an explicit null stays empty and does not, although both
    // carry a link. The fraction 2.5 also gives no type. Data that is an object is kept as its
    // compact JSON text.
    const Case cases[] = {
        {R"({"type":-1,"data":true})", QString("-1"), QString("true"), false, true},
        {R"({"type":1,"data":"https://pay/1"})", QString("1"), QString("https://pay/1"), true, false},
        {R"({"data":"https://pay/2"})", QString("url"), QString("https://pay/2"), true, false},
        {R"({"type":null,"data":"https://pay/3"})", std::nullopt, QString("https://pay/3"), false, false},
        {R"({"type":0,"data":"qr-code"})", QString("0"), QString("qr-code"), false, false},
        {R"({"type":"redirect","data":"https://pay/4"})", QString("redirect"), QString("https://pay/4"), true, false},
        {R"({"type":"link","data":null})", QString("link"), std::nullopt, true, false},
        {R"({"type":2.5,"data":{"a":1}})", std::nullopt, QString(R"({"a":1})"), false, false},
    };
    for (const Case& c : cases) {
        // Names the JSON in the output, as the failing line is the same for all cases.
        SCOPED_TRACE(c.json);
        const CheckoutResult result = CheckoutResult::fromJson(Json::parse(c.json));
        EXPECT_EQ(result.type, c.type);
        EXPECT_EQ(result.data, c.data);
        EXPECT_EQ(result.isRedirect(), c.redirect);
        EXPECT_EQ(result.isPaidByBalance(), c.balance);
    }
}

TEST(PaymentMethodTest, ListReader)
{
    const QList<PaymentMethod> methods =
        PaymentMethod::listFromJson(Json::parse(R"([{"id":1,"name":"支付宝","payment":"x"},{"id":2,"name":"微信"}])"));
    // Must stop the test on a wrong size, because the lines below index into the list.
    ASSERT_EQ(methods.size(), 2);
    EXPECT_EQ(methods[0].id, 1);
    EXPECT_EQ(methods[0].name, QStringLiteral("支付宝"));
    EXPECT_TRUE(PaymentMethod::listFromJson(Json(true)).isEmpty());
    // The name is required, while the second entry above shows that payment may be missing.
    EXPECT_THROW(PaymentMethod::listFromJson(Json::parse(R"([{"id":1}])")), ModelReadError);
}

TEST(CouponTest, DefaultsAndLimits)
{
    const Coupon plain = Coupon::fromJson(Json::parse(R"({"id":1,"code":"A"})"));
    EXPECT_EQ(plain.type, 1);
    EXPECT_EQ(plain.value, 0);
    EXPECT_EQ(plain.startedAt, 0);
    EXPECT_FALSE(plain.limitPlanIds);
    EXPECT_FALSE(plain.limitPeriod);

    const Coupon limited = Coupon::fromJson(Json::parse(R"({"id":2,"code":"B","type":2,"value":20,
        "limit_plan_ids":[1,"2"],"limit_period":["year_price"],"ended_at":99})"));
    // The number 1 and the string "2" both end up as text, so plan ids can be compared in one
    // form.
    EXPECT_EQ(limited.limitPlanIds, QStringList({"1", "2"}));
    EXPECT_EQ(limited.limitPeriod, QStringList({"year_price"}));
    EXPECT_EQ(limited.endedAt, 99);
    EXPECT_FALSE(Coupon::fromJson(Json::parse(R"({"id":1,"code":"A","limit_plan_ids":null})")).limitPlanIds);
    // A limit that is no array is read as no limit, and "1,2" is not split at the comma.
    EXPECT_FALSE(Coupon::fromJson(Json::parse(R"({"id":1,"code":"A","limit_plan_ids":"1,2"})")).limitPlanIds);
    EXPECT_THROW(Coupon::fromJson(Json::parse(R"({"id":1})")), ModelReadError);
    EXPECT_EQ(Coupon::listFromJson(Json::parse(R"({"id":1,"code":"A"})")).size(), 0);

    const CouponCheckResult check = CouponCheckResult::fromJson(Json::parse(R"({"type":2,"value":15})"));
    EXPECT_EQ(check.type, 2);
    EXPECT_EQ(check.value, 15);
    // Unlike a coupon, whose missing type becomes 1, a check result leaves it unset.
    EXPECT_FALSE(CouponCheckResult::fromJson(Json::object()).type);
}

TEST(GiftCardTextTest, RewardMessagesAndLines)
{
    // Type 1 divides the value by 100 and shows two decimals, so 1050 gives 10.50 and 99.0 gives
    // 0.99. Type 4 needs no value, and the unlisted types 0 and 9 fall back to the general success
    // text.
    const std::tuple<qint64, Json, QString> cases[] = {
        {1, Json(1050), QStringLiteral("💰 余额增加 ¥10.50")},
        {1, Json(99.0), QStringLiteral("💰 余额增加 ¥0.99")},
        {2, Json(30), QStringLiteral("📅 有效期延长 30 天")},
        {3, Json(10), QStringLiteral("📶 流量增加 10GB")},
        {3, Json("10"), QStringLiteral("📶 流量增加 10GB")},
        {4, Json(), QStringLiteral("🔄 流量已重置，本月已用流量清零")},
        {5, Json(1), QStringLiteral("🎉 恭喜！套餐已开通")},
        {0, Json(1), QStringLiteral("✅ 礼品卡兑换成功")},
        {9, Json(1), QStringLiteral("✅ 礼品卡兑换成功")},
    };
    for (const auto& [type, value, text] : cases)
        EXPECT_EQ(giftCardRewardMessage(type, value), text) << type;
    // The balance text needs a real number, although the traffic text above accepts "10" as a
    // string.
    EXPECT_THROW(giftCardRewardMessage(1, Json("1050")), ModelReadError);

    // A missing type leaves the part before the colon empty, but one that is present must be a
    // string, or the reader throws as in the last check.
    EXPECT_EQ(giftCardRewardLine(Json::parse(R"({"value":5})")), QStringLiteral(": 5"));
    EXPECT_EQ(giftCardRewardLine(Json::parse(R"({"type":"流量","value":"10GB"})")), QStringLiteral("流量: 10GB"));
    EXPECT_EQ(giftCardRewardLine(Json("x")), QStringLiteral("x"));
    EXPECT_THROW(giftCardRewardLine(Json::parse(R"({"type":1,"value":5})")), ModelReadError);
}

}  // namespace
