// The SSPanel Metron shop: shop items, plans, buying, coupons and the record tables.
#include "sspanel_test_support.h"

#include "panel/sspanel_metron_shop_api.h"
#include "panel/sspanel_metron_user_api.h"

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

class SspanelShopTest : public SspanelPanelTest {};

TEST(SspanelShopModels, ShopItemContentForms)
{
    // Content that is not JSON is kept whole as the description. The values it would have carried
    // stay at their defaults: bandwidth 0, expire and class unset. The id and the price are read
    // here from strings.
    const SSPanelShopItem notJson = SSPanelShopItem::fromJson({{"id", "3"}, {"name", "x"}, {"price", "9.9"}, {"content", "纯文本"}});
    EXPECT_EQ(notJson.id, 3);
    EXPECT_DOUBLE_EQ(notJson.price, 9.9);
    EXPECT_EQ(notJson.bandwidth, 0);
    EXPECT_FALSE(notJson.expire);
    EXPECT_FALSE(notJson.shopClass);
    EXPECT_EQ(notJson.description, QStringLiteral("纯文本"));

    // Once the content is a JSON object, a missing expire reads as 0 and is no longer unset, which
    // is how the two forms can be told apart. The bandwidth is accepted as the string "50" as well
    // as a number.
    const SSPanelShopItem noExpire = SSPanelShopItem::fromJson({{"content", R"({"bandwidth":"50","class":2})"}});
    EXPECT_EQ(noExpire.expire, 0);
    EXPECT_EQ(noExpire.bandwidth, 50);
    EXPECT_EQ(noExpire.shopClass, 2);
    EXPECT_FALSE(noExpire.description);

    // A content_extra of the wrong type does not fail the item. The description falls back to the
    // raw content text, and the bandwidth beside it is still read.
    const QString badExtra = QStringLiteral(R"({"bandwidth":5,"content_extra":3})");
    const SSPanelShopItem extra = SSPanelShopItem::fromJson({{"content", badExtra.toStdString()}});
    EXPECT_EQ(extra.bandwidth, 5);
    EXPECT_EQ(extra.description, badExtra);

    // Not every field is lenient: auto_renew as a string throws, unlike id and price. The plan
    // test below uses this to make a whole shop list unreadable.
    EXPECT_THROW(SSPanelShopItem::fromJson({{"auto_renew", "1"}}), std::exception);
}

TEST(SspanelShopModels, PeriodsNamesAndDiscounts)
{
    // The pairs sit on both sides of each limit. The upper limits 31, 93 and 186 belong to the
    // shorter period, so 93 days is still a quarter and 94 is half a year; 0 and -1 days mean a
    // one-time item.
    const std::pair<qint64, const char*> periods[] = {{-1, "onetime"}, {0, "onetime"},   {31, "month"},
                                                      {32, "quarter"}, {93, "quarter"},  {94, "half_year"},
                                                      {186, "half_year"}, {187, "year"}};
    for (const auto& [days, period] : periods)
        EXPECT_EQ(SSPanelMetronShopApi::periodForDays(days), QLatin1String(period)) << days;

    // The period ending is cut off to get a name that the items of one plan share. The half-year
    // ending has to go as a whole, since cutting just the yearly part would leave "标准版半". A name
    // that is nothing but a period word is kept, as cutting it would leave no name.
    EXPECT_EQ(SSPanelMetronShopApi::planNameFrom(QStringLiteral("标准版半年付")), QStringLiteral("标准版"));
    EXPECT_EQ(SSPanelMetronShopApi::planNameFrom(QStringLiteral("月")), QStringLiteral("月"));
    EXPECT_EQ(SSPanelMetronShopApi::planNameFrom(QStringLiteral("高级版")), QStringLiteral("高级版"));

    SSPanelCouponResult coupon;
    EXPECT_EQ(coupon.discountPercent(), 0);
    // The credit arrives as text and its fraction is cut off, so "8.5" gives 8, not 9. A missing
    // credit and one that is not a number both give 0.
    coupon.credit = QStringLiteral("8.5");
    EXPECT_EQ(coupon.discountPercent(), 8);
    coupon.credit = QStringLiteral("八折");
    EXPECT_EQ(coupon.discountPercent(), 0);
}

TEST(SspanelShopModels, PlansFromConfiguredClasses)
{
    SSPanelShopClass basic;
    basic.classId = 2;
    basic.name = QStringLiteral("高级");
    // Each period lists its name, price, shop item and traffic. The middle one has a name the
    // conversion does not know; the last has traffic 0, which stands for no figure of its own.
    basic.periods = {{QStringLiteral("month"), 9.99, 11, 100, false, {}},
                     {QStringLiteral("two_year"), 100, 12, 900, false, {}},
                     {QStringLiteral("year"), 99, 13, 0, false, {}}};
    // Handed over after class 2 although its number is lower, so the result shows that plans are
    // sorted by class and do not keep the order of the configuration.
    SSPanelShopClass first;
    first.classId = 1;
    first.name = QStringLiteral("基础");
    const QList<SSPanelPlan> plans = SSPanelMetronShopApi::plansFromConfig({basic, first});
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].classId, 1);
    const SSPanelPlan& plan = plans[1];
    // Plan prices are whole hundredths, while the configuration holds decimal amounts: 9.99
    // becomes 999 and 99 becomes 9900. Code that shows or sends a price has to know which of the
    // two it holds.
    EXPECT_EQ(plan.price(QStringLiteral("month")), 999);
    EXPECT_EQ(plan.shopId(QStringLiteral("month")), 11);
    EXPECT_EQ(plan.periodTraffic(QStringLiteral("month")), 100);
    EXPECT_EQ(plan.price(QStringLiteral("year")), 9900);
    EXPECT_FALSE(plan.periodTraffic(QStringLiteral("year")));
    EXPECT_EQ(plan.traffic, 100);  // the ignored two_year period does not count
    EXPECT_FALSE(plan.price(QStringLiteral("quarter")));
}

// Goes through three sources in turn: plans built from the panel's shop items, plans from the
// configuration, and a shop list that cannot be read. Each stage sets up its own configuration, so
// the order of the steps matters.
TEST_F(SspanelShopTest, PlansDerivedFromTheShopAndConfiguredPlansWin)
{
    signInDemo();
    const auto derived = awaitTask(SSPanelMetronShopApi().getPlans());
    ASSERT_TRUE(derived.success);
    ASSERT_EQ(derived.data->size(), 3);
    const SSPanelPlan& oneTime = derived.data->at(0);
    EXPECT_EQ(oneTime.classId, 0);
    EXPECT_EQ(oneTime.price(QStringLiteral("onetime")), 500);
    // One plan gathers several shop items, one for each period: here the quarter is bought as item
    // 2 and the year as item 3. A purchase therefore needs the id for the chosen period, not an id
    // of the plan.
    const SSPanelPlan& standard = derived.data->at(1);
    EXPECT_EQ(standard.name, QStringLiteral("标准版"));
    EXPECT_EQ(standard.price(QStringLiteral("month")), 1500);
    EXPECT_EQ(standard.shopId(QStringLiteral("quarter")), 2);
    EXPECT_EQ(standard.shopId(QStringLiteral("year")), 3);
    EXPECT_EQ(standard.traffic, 100);
    EXPECT_TRUE(standard.description->startsWith(QStringLiteral("[{\"feature\":\"100G 流量\"")));

    SSPanelShopClass configured;
    configured.classId = 5;
    configured.name = QStringLiteral("配置套餐");
    configured.periods = {{QStringLiteral("month"), 20, 1, 200, false, {}}};
    usePanel({}, {configured});
    signInDemo();
    // Forgets the requests of the first stage, so that the count further down covers just the call
    // made with configured plans.
    panel.clearRequests();
    const auto fromConfig = awaitTask(SSPanelMetronShopApi().getPlans());
    ASSERT_EQ(fromConfig.data->size(), 1);
    EXPECT_EQ(fromConfig.data->at(0).name, QStringLiteral("配置套餐"));
    EXPECT_EQ(panel.countTo(QStringLiteral("/getusershops")), 1);  // still asked

    // A shop list that fails to read counts as empty.
    usePanel();
    // A single item with a mistyped auto_renew spoils the whole list. getShops() reports that as a
    // failure, but getPlans() turns it into a success without plans, so a caller of getPlans()
    // cannot tell this from an empty shop.
    panel.shops[0]["auto_renew"] = "1";
    EXPECT_EQ(awaitTask(SSPanelMetronShopApi().getShops()).message, QStringLiteral("服务器返回了无效的数据格式"));
    const auto none = awaitTask(SSPanelMetronShopApi().getPlans());
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.data->isEmpty());
}

TEST_F(SspanelShopTest, BuyingWithTheBalanceChangesTheAccount)
{
    signInDemo();
    // Without a coupon argument the form has no coupon field at all. The expected form text also
    // fixes the order of the fields.
    const auto bought = awaitTask(SSPanelMetronShopApi().buy(4));
    ASSERT_TRUE(bought.success) << bought.message.value_or(QString()).toStdString();
    EXPECT_TRUE(bought.data->success);
    EXPECT_EQ(bought.data->message, QStringLiteral("购买成功"));
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/user/buy")).value(0).form();
    EXPECT_EQ(form.toString(), QStringLiteral("shop=4&autorenew=0"));
    // Reads the account back from the panel, since the reply to a purchase says nothing about the
    // new class or the remaining money.
    const auto user = awaitTask(SSPanelMetronUserApi().getUserInfo());
    EXPECT_EQ(user.data->userClass, 2);
    EXPECT_DOUBLE_EQ(user.data->money, 58.8);

    // A coupon that is given but empty is sent as "coupon=", unlike the call above, which leaves
    // the field out.
    awaitTask(SSPanelMetronShopApi().buy(1, QString()));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/buy")).value(1).form().toString(),
              QStringLiteral("shop=1&coupon=&autorenew=0"));

    // Depends on the purchases before it, which have already used up part of the balance. Only the
    // start of the message is compared.
    const auto poor = awaitTask(SSPanelMetronShopApi().buy(3));
    EXPECT_FALSE(poor.success);
    EXPECT_TRUE(poor.message->startsWith(QStringLiteral("余额不足")));

    const auto package = awaitTask(SSPanelMetronShopApi().buyTrafficPackage(5));
    EXPECT_TRUE(package.success);

    const auto records = awaitTask(SSPanelMetronShopApi().getBoughtRecords());
    ASSERT_TRUE(records.success);
    ASSERT_EQ(records.data->size(), 2);
    EXPECT_EQ(records.data->at(0).planName, QStringLiteral("标准版月付"));
    EXPECT_EQ(records.data->at(1).price, QStringLiteral("30.00"));
}

TEST_F(SspanelShopTest, PaymentPageCouponAndPayRecords)
{
    signInDemo();
    // The amount goes out with two decimals, 30 as "30.00". Unlike buy(), this request has its
    // coupon field even though none was given.
    const auto payment = awaitTask(SSPanelMetronShopApi().purchaseWithPayment(QStringLiteral("alipay"), 2, 30));
    ASSERT_TRUE(payment.success);
    EXPECT_TRUE(payment.data->isUrlPayment());
    EXPECT_TRUE(payment.data->url->startsWith(panel.baseUrl() + QStringLiteral("/pay/")));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/payment/purchase")).value(0).form().toString(),
              QStringLiteral("price=30.00&type=alipay&client=app&shopid=2&shopauto=0&shopcoupon="));

    const auto coupon = awaitTask(SSPanelMetronShopApi().checkCoupon(QStringLiteral("SAVE8"), 1));
    ASSERT_TRUE(coupon.success);
    EXPECT_EQ(coupon.data->discountPercent(), 8);
    EXPECT_EQ(awaitTask(SSPanelMetronShopApi().checkCoupon(QStringLiteral("NOPE"), 1)).message,
              QStringLiteral("优惠码无效"));

    // The one record is the payment started above, so this check has to stay after it.
    const auto records = awaitTask(SSPanelMetronShopApi().getPayRecords());
    ASSERT_TRUE(records.success);
    ASSERT_EQ(records.data->size(), 1);
    EXPECT_EQ(records.data->at(0).price, QStringLiteral("30.00"));
    EXPECT_EQ(records.data->at(0).status, QStringLiteral("0"));  // a number keeps its text
    const RecordedRequest request = panel.requestsTo(QStringLiteral("/user/ajax_data/table/paylist")).value(0);
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("pagination[total]")), QStringLiteral("100"));
    EXPECT_EQ(request.header(QStringLiteral("x-requested-with")), QStringLiteral("XMLHttpRequest"));

    const auto charges = awaitTask(SSPanelMetronShopApi().getChargeLogs());
    EXPECT_TRUE(charges.success);
    EXPECT_TRUE(charges.data->isEmpty());

    const QString path = QStringLiteral("/user/ajax_data/table/paylist");
    struct Case {
        FakeResponse reply;
        bool success;
        QString message;
    };
    // The table requests judge replies by rules other than the ret check. An "error" member means
    // failure, with a general message when it has no text; ret 0 without rows is a success; and
    // one incomplete row fails the whole list with the message of this operation.
    const Case cases[] = {
        {FakeResponse::json({{"error", {{"code", 1}}}}), false, QStringLiteral("请求失败")},
        {FakeResponse::json({{"ret", 0}}), true, {}},
        {FakeResponse::text("<!DOCTYPE html>"), false, QStringLiteral("服务器返回了 HTML 页面")},
        {FakeResponse::json({{"data", Json::array({{{"id", "1"}}})}}), false, QStringLiteral("获取支付记录失败，请稍后重试")},
    };
    for (const Case& c : cases) {
        // Routes the same path anew in each round, so every case meets its own reply.
        panel.route(QStringLiteral("GET"), path, c.reply);
        const auto result = awaitTask(SSPanelMetronShopApi().getPayRecords());
        EXPECT_EQ(result.success, c.success);
        if (!c.success)
            EXPECT_EQ(result.message, c.message);
    }
}

}  // namespace
}  // namespace app::test
