// The shop on an SSPanel Metron panel: plans from the shop items, buying with the balance or through
// the panel's payment page, the pre-checks and refusals, and the coupon check by shop id.

#include "common/log_capture.h"
#include "panel/sspanel_test_support.h"
#include "platform/url_launcher.h"
#include "screens/shop/shop_screen.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

namespace app::test {
namespace shop_sspanel_test {

using Json = nlohmann::ordered_json;

// Runs one ShopScreen against the fake SSPanel, signed in and loaded before each test body begins.
// A purchase finds the shop item for the plan and period, then posts either to the balance route
// or to the payment route, and the tests read both the form sent and the toast, dialog or browser
// call that follows. The URL handler records addresses instead of opening them. Singletons are
// reset around each test, because they outlive the fixture.
class ShopSspanelTest : public SspanelPanelTest {
protected:
    // The order matters: the panel comes from the base class, the user is signed in and fetched
    // next, and only then does the shop load its list. The route set to /main makes a navigation
    // depth of 1 mean the first page.
    void SetUp() override
    {
        SspanelPanelTest::SetUp();
        ToastService::instance().reset();
        DialogService::instance().reset();
        NavigationService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        // Returning true tells the app that the browser opened.
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
        shop.start();
        ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    }
    // The handler captures this fixture, so it must go before the fixture does. Logging out comes
    // before the base teardown, while the panel is still there to answer.
    void TearDown() override
    {
        UrlLauncher::setHandler(nullptr);
        DialogService::instance().reset();
        NavigationService::instance().reset();
        awaitTask(UserProvider::instance().logout());
        SspanelPanelTest::TearDown();
    }
    // Returns a copy. A missing id marks the test failed but does not stop it, since the fatal
    // assertions of GoogleTest cannot be used in a function that returns a value.
    Plan plan(qint64 id) const
    {
        for (const Plan& p : shop.plans()) {
            if (p.id == id)
                return p;
        }
        ADD_FAILURE() << "no plan " << id;
        return Plan();
    }
    static QString lastToast() { return ToastService::instance().text(); }
    static DialogRequest topDialog() { return DialogService::instance().request(DialogService::instance().topId()); }

    ShopScreen shop;
    QList<QUrl> opened;
};

TEST_F(ShopSspanelTest, PlansComeFromTheShopItemsGroupedByClass)
{
    QStringList names;
    for (const Plan& p : shop.plans())
        names << p.name;
    // Several shop items, one per period, fold into a single plan per class, which leaves three
    // plans.
    EXPECT_EQ(names, QStringList({QStringLiteral("流量包"), QStringLiteral("标准版"), QStringLiteral("高级版")}));
    EXPECT_TRUE(shop.showTabs());
    // The traffic pack comes first in the plan list but sits in the one-time tab, so the first
    // card is the second plan.
    const QVariantMap standard = shop.planCards().first().toMap();
    EXPECT_EQ(standard.value(QStringLiteral("name")).toString(), QStringLiteral("标准版"));
    EXPECT_EQ(standard.value(QStringLiteral("priceText")).toString(), QStringLiteral("¥15 起"));
    EXPECT_EQ(standard.value(QStringLiteral("trafficText")).toString(), QStringLiteral("月流量 100 GB"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ShopScreen] SSPanel 商店结果: isSuccess=true, count=3")));
}

TEST_F(ShopSspanelTest, BalancePurchaseShowsTheActivatedDialogAndGoesBackToTheFirstPage)
{
    // Adds a second page, so that coming back to depth 1 shows the pages were really closed.
    NavigationService::instance().pushNamed(QStringLiteral("/somewhere"));
    awaitTask(shop.purchaseSSPanel(plan(1), QStringLiteral("month_price"), false, QStringLiteral("balance"), std::nullopt));
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/user/buy")).last().form();
    // The panel sells items, not plans: the monthly period of plan 1 is item 1, and its quarterly
    // period is item 2.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("shop")), QStringLiteral("1"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("autorenew")), QStringLiteral("0"));
    // Without a coupon the balance form leaves the field out, whereas the payment form below sends
    // it empty.
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("coupon")));
    ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != 0; }));
    const DialogRequest dialog = topDialog();
    EXPECT_EQ(dialog.properties.value(QStringLiteral("heading")).toString(), QStringLiteral("套餐购买成功！"));
    EXPECT_EQ(dialog.properties.value(QStringLiteral("line")).toString(), QStringLiteral("套餐\"标准版\"已生效"));
    EXPECT_EQ(dialog.properties.value(QStringLiteral("buttonLabel")).toString(), QStringLiteral("返回首页"));
    DialogService::instance().answer(DialogService::instance().topId(), QStringLiteral("done"));
    ASSERT_TRUE(waitUntil([&] { return NavigationService::instance().depth() == 1; }));
    // 8880 less 1500 cents leaves 7380, and the app knows that only if it fetched the user again
    // after buying.
    EXPECT_EQ(UserProvider::instance().user()->balance, 8880 - 1500);
}

TEST_F(ShopSspanelTest, PaymentPurchaseOpensThePanelsPageInTheBrowser)
{
    // Drops the lines from loading, so the log check at the end covers this purchase alone.
    log.clear();
    // Any method other than "balance" in these tests goes to the payment route.
    awaitTask(shop.purchaseSSPanel(plan(1), QStringLiteral("quarter_price"), false, QStringLiteral("pay_alipay"), std::nullopt));
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/user/payment/purchase")).last().form();
    // This form carries the price in yuan with two decimals, not in cents.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("price")), QStringLiteral("42.00"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("type")), QStringLiteral("pay_alipay"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client")), QStringLiteral("app"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("shopid")), QStringLiteral("2"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("shopauto")), QStringLiteral("0"));
    EXPECT_TRUE(form.hasQueryItem(QStringLiteral("shopcoupon")));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("shopcoupon")), QString());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path().left(5), QStringLiteral("/pay/"));
    EXPECT_EQ(lastToast(), QStringLiteral("请在浏览器中完成支付"));
    // The payment address must stay out of the log.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("/pay/")));
    // The app cannot tell yet whether the browser payment went through, so no success dialog may
    // appear.
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
}

TEST_F(ShopSspanelTest, PreChecksAndRefusalsSayWhy)
{
    Plan unknown;
    unknown.id = 99;
    awaitTask(shop.purchaseSSPanel(unknown, QStringLiteral("month_price"), false, QStringLiteral("balance"), std::nullopt));
    EXPECT_EQ(lastToast(), QStringLiteral("套餐数据错误"));
    // Plan 2 exists but has no yearly item, so the refusal is about the period and not the plan.
    awaitTask(shop.purchaseSSPanel(plan(2), QStringLiteral("year_price"), false, QStringLiteral("balance"), std::nullopt));
    EXPECT_EQ(lastToast(), QStringLiteral("该周期暂不可购买"));
    // Both refusals happen in the app, before any request is sent.
    EXPECT_EQ(panel.countTo(QStringLiteral("/user/buy")), 0);

    // Two-year maps to the month cycle.
    panel.route(QStringLiteral("POST"), QStringLiteral("/user/buy"), FakeResponse::json({{"ret", 0}, {"msg", "余额不足"}}));
    awaitTask(shop.purchaseSSPanel(plan(2), QStringLiteral("two_year_price"), false, QStringLiteral("balance"),
                                   QStringLiteral("SAVE8")));
    // Item 4 is the monthly item of plan 2, reached here through the two-year key.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/buy")).last().form().queryItemValue(QStringLiteral("shop")), QStringLiteral("4"));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/buy")).last().form().queryItemValue(QStringLiteral("coupon")),
              QStringLiteral("SAVE8"));
    EXPECT_EQ(lastToast(), QStringLiteral("余额不足"));
    // A refusal without a message falls back to the app's own text.
    panel.route(QStringLiteral("POST"), QStringLiteral("/user/buy"), FakeResponse::json({{"ret", 0}}));
    awaitTask(shop.purchaseSSPanel(plan(2), QStringLiteral("month_price"), false, QStringLiteral("balance"), std::nullopt));
    EXPECT_EQ(lastToast(), QStringLiteral("请求失败"));

    // Success without an address means there is nothing left to pay, so it ends like a balance
    // purchase: a dialog and no browser.
    panel.route(QStringLiteral("POST"), QStringLiteral("/user/payment/purchase"), FakeResponse::json({{"ret", 1}, {"type", "url"}}));
    awaitTask(shop.purchaseSSPanel(plan(1), QStringLiteral("month_price"), false, QStringLiteral("pay_alipay"), std::nullopt));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != 0; }));
    EXPECT_EQ(topDialog().properties.value(QStringLiteral("heading")).toString(), QStringLiteral("套餐购买成功！"));
    // Closes the success dialog before the next purchases begin.
    DialogService::instance().reset();

    // A relative path, a script address and an ftp address: each is turned down with a toast and
    // never reaches the URL handler.
    for (const char* address : {"/pay/relative", "javascript:alert(1)", "ftp://127.0.0.1/x"}) {
        panel.route(QStringLiteral("POST"), QStringLiteral("/user/payment/purchase"),
                    FakeResponse::json({{"ret", 1}, {"type", "url"}, {"url", address}}));
        awaitTask(shop.purchaseSSPanel(plan(1), QStringLiteral("month_price"), false, QStringLiteral("pay_alipay"), std::nullopt));
        EXPECT_EQ(lastToast(), QStringLiteral("无法打开支付链接")) << address;
    }
    EXPECT_TRUE(opened.isEmpty());
    // The loading toast must not be left standing after a refusal.
    EXPECT_NE(ToastService::instance().kind(), ToastService::Loading);
}

TEST_F(ShopSspanelTest, TheSheetChecksCouponsWithTheShopIdOfThePeriod)
{
    shop.tapPlan(1);
    PurchaseSheet* sheet = shop.sheet();
    ASSERT_TRUE(sheet);
    // The SSPanel plan in the inputs is what the sheet needs to turn a period into an item id.
    ASSERT_TRUE(sheet->inputs().ssPanelPlan);
    EXPECT_EQ(sheet->selectedPaymentMethod(), QStringLiteral("balance"));
    // Moves from item 1 to item 2, so the check below shows that the id follows the selected
    // period.
    sheet->selectPeriod(QStringLiteral("quarter_price"));
    sheet->setCouponInput(QStringLiteral("SAVE8"));
    awaitTask(sheet->verifyCoupon());
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/user/coupon_check")).last().form();
    EXPECT_EQ(form.queryItemValue(QStringLiteral("shop")), QStringLiteral("2"));
    ASSERT_TRUE(sheet->couponApplied());
    EXPECT_EQ(sheet->couponText(), QStringLiteral("优惠 8%"));
    EXPECT_EQ(sheet->buyLabel(), QStringLiteral("购买 ¥42.00"));  // no discount on this label
    EXPECT_TRUE(log.contains(QStringLiteral("[ShopScreen] SSPanel 优惠码验证成功: 8% 折扣")));

    // Each of the following cases starts from a sheet without a coupon.
    sheet->removeCoupon();
    // A credit that is not a number counts as 0%: the coupon is accepted but the price stays at
    // ¥42.00.
    panel.route(QStringLiteral("POST"), QStringLiteral("/user/coupon_check"), FakeResponse::json({{"ret", 1}, {"credit", "无"}}));
    sheet->setCouponInput(QStringLiteral("ANY"));
    awaitTask(sheet->verifyCoupon());
    EXPECT_EQ(sheet->couponText(), QStringLiteral("优惠 0%"));
    EXPECT_EQ(sheet->discountedPriceText(), QStringLiteral("¥42.00"));

    sheet->removeCoupon();
    // A refused coupon shows the panel's message in the sheet and is not applied.
    panel.route(QStringLiteral("POST"), QStringLiteral("/user/coupon_check"), FakeResponse::json({{"ret", 0}, {"msg", "优惠码已过期"}}));
    sheet->setCouponInput(QStringLiteral("OLD"));
    awaitTask(sheet->verifyCoupon());
    EXPECT_FALSE(sheet->couponApplied());
    EXPECT_EQ(sheet->couponErrorText(), QStringLiteral("优惠码已过期"));

    shop.tapPlan(2);  // 高级版 has no yearly item
    // Tapping another plan opens a new sheet, so the old pointer has to be replaced.
    sheet = shop.sheet();
    sheet->selectPeriod(QStringLiteral("year_price"));
    sheet->setCouponInput(QStringLiteral("SAVE8"));
    // Taken before the check, so that an equal count afterwards proves no request went out:
    // without an item there is no id to send.
    const int checks = panel.countTo(QStringLiteral("/user/coupon_check"));
    awaitTask(sheet->verifyCoupon());
    EXPECT_EQ(sheet->couponErrorText(), QStringLiteral("请先选择购买周期"));
    EXPECT_EQ(panel.countTo(QStringLiteral("/user/coupon_check")), checks);
}

}  // namespace shop_sspanel_test
}  // namespace app::test
