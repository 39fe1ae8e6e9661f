// The shop tab: plan rules (prices, traffic, tabs, priority keywords), loading and its failure, the
// traffic-reset card and option, the jumps, and the V2Board-style purchase road end to end.

#include "shop_test_support.h"

#include "screens/account/profile_screen.h"
#include "screens/home/main_screen.h"
#include "screens/shop/shop_screen.h"
#include "ui/back_press.h"

using namespace std::chrono_literals;

namespace app::test {
namespace shop_screen_test {

using Json = nlohmann::ordered_json;

// Tests ShopScreen in two ways: its static price, sorting and conversion rules on plans built by
// hand, and a live screen talking to the fake panel as the demo user. The live tests load the list
// first, then follow a purchase from the sheet's buy through the order request and the payment
// page to its end. Answers arrive asynchronously, so state is read only after waitUntil or
// awaitTask has seen the step finish. Toasts, dialogs, navigation and the user live in singletons
// shared with the screens, which is why some tests reset them midway.
Plan planWith(std::initializer_list<std::pair<const char*, qint64>> prices, qint64 traffic = 100, QString name = {})
{
    Plan plan;
    plan.name = name;
    plan.transferEnable = traffic;
    // Prices are in cents. A key outside the four below is skipped without an error, so a misspelt
    // key gives a plan lacking that price, not a failing helper.
    for (const auto& [key, cents] : prices) {
        const QString k = QString::fromLatin1(key);
        if (k == QLatin1String("month_price"))
            plan.monthPrice = cents;
        else if (k == QLatin1String("year_price"))
            plan.yearPrice = cents;
        else if (k == QLatin1String("onetime_price"))
            plan.onetimePrice = cents;
        else if (k == QLatin1String("reset_price"))
            plan.resetPrice = cents;
    }
    return plan;
}

TEST(ShopRules, PriceTextsKindsAndTraffic)
{
    // The text shows the lowest price, one-time included: 3000 monthly and 1000 one-time give ¥10.
    // Decimals appear only when needed (1050 is ¥10.50), and "起" marks periodic plans. A price of
    // 0 still counts as a price, so the plan keeps its kind. A reset price alone gives neither
    // kind and reads as free.
    const struct {
        Plan plan;
        const char* price;
        bool periodic;
        bool onetime;
    } cases[] = {
        {planWith({{"month_price", 1000}}), "¥10 起", true, false},
        {planWith({{"month_price", 1050}, {"year_price", 9900}}), "¥10.50 起", true, false},
        {planWith({{"onetime_price", 1000}}), "¥10", false, true},
        {planWith({{"month_price", 3000}, {"onetime_price", 1000}}), "¥10 起", true, false},
        {planWith({{"month_price", 0}}), "免费", true, false},
        {planWith({{"onetime_price", 0}}), "免费", false, true},
        {planWith({{"reset_price", 500}}), "免费", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShopScreen::priceText(c.plan), QString::fromUtf8(c.price));
        EXPECT_EQ(ShopScreen::isPeriodic(c.plan), c.periodic);
        EXPECT_EQ(ShopScreen::isOnetime(c.plan), c.onetime);
    }
    // The unit changes at exactly 1024 GB, and 1536 / 1024 gives 1.5 TB. Only the first element
    // names its type; the other braces take theirs from it.
    for (const auto& [gb, text] : {std::pair{1023, "1023 GB"}, {1024, "1.0 TB"}, {1536, "1.5 TB"}})
        EXPECT_EQ(planWith({}, gb).transfer(), QString::fromUtf8(text));
}

TEST(ShopRules, PriorityKeywordsMovePlansForwardKeepingTheirOrder)
{
    // The two matching plans sit at positions two and four, so the result shows both the move
    // forward and the order kept inside each group.
    const QList<Plan> plans{planWith({}, 1, QStringLiteral("A")), planWith({}, 1, QStringLiteral("B 年付")),
                            planWith({}, 1, QStringLiteral("C")), planWith({}, 1, QStringLiteral("D 年付"))};
    auto names = [](const QList<Plan>& list) {
        QStringList out;
        for (const Plan& p : list)
            out << p.name;
        return out;
    };
    EXPECT_EQ(names(ShopScreen::sorted(plans, {QStringLiteral("年")})),
              QStringList({QStringLiteral("B 年付"), QStringLiteral("D 年付"), QStringLiteral("A"), QStringLiteral("C")}));
    // Without keywords the list must come back in the panel's order.
    EXPECT_EQ(names(ShopScreen::sorted(plans, {})), names(plans));
}

// An SSPanel plan holds an optional price and traffic per period, plus a traffic for the whole
// plan that stands in where a period has none of its own.
TEST(ShopRules, SSPanelPlansBecomePlansWithTheirSmallestTraffic)
{
    SSPanelPlan source;
    source.classId = 3;
    source.name = QStringLiteral("高级版");
    source.traffic = 300;
    source.period(QStringLiteral("month")).price = 3000;
    source.period(QStringLiteral("month")).traffic = 100;
    source.period(QStringLiteral("year")).price = 30000;
    source.period(QStringLiteral("quarter")).shopId = 9;  // no price: does not count
    // Smaller than every other traffic here, so a minimum that counted unpriced periods would come
    // out as 10 instead of 100.
    source.period(QStringLiteral("quarter")).traffic = 10;
    const Plan plan = ShopScreen::fromSSPanelPlan(source);
    // The class id becomes the plan id, which purchases and jumps later look up.
    EXPECT_EQ(plan.id, 3);
    EXPECT_EQ(plan.monthPrice, 3000);
    EXPECT_EQ(plan.yearPrice, 30000);
    // Periods without a price stay unset rather than 0, because 0 would read as free.
    EXPECT_FALSE(plan.quarterPrice);
    EXPECT_FALSE(plan.twoYearPrice);
    EXPECT_FALSE(plan.resetPrice);
    // The month has its own 100 and the year falls back to the plan's 300, so the smallest is 100
    // and the traffic is not uniform.
    EXPECT_EQ(plan.transferEnable, 100);
    EXPECT_FALSE(ShopScreen::hasUniformTraffic(source));
    // Now the month falls back to 300 as well. Both priced periods agree, and the quarter's 10 is
    // still left out.
    source.period(QStringLiteral("month")).traffic.reset();
    EXPECT_TRUE(ShopScreen::hasUniformTraffic(source));
    EXPECT_EQ(ShopScreen::minTraffic(source), 300);
    // With no priced period there is nothing to compare, and the answer is 0.
    EXPECT_EQ(ShopScreen::minTraffic(SSPanelPlan()), 0);
}

class ShopScreenTest : public ShopTest {
protected:
    // Starts from the config in force and changes only its shop part, so the other settings
    // survive the call.
    void setShop(const std::function<void(ShopConfig&)>& change)
    {
        AppConfig config = AppConfigService::instance().config();
        change(config.features.shop);
        useConfig(config);
    }
    // The demo user's traffic used, as a share of the quota, then reloaded.
    void useTraffic(double share)
    {
        // Must be a reference: the edits below have to land in the panel's own record, not in a
        // copy.
        Json& demo = panel.account(FakeV2boardPanel::demoEmail());
        const qint64 quota = demo["transfer_enable"].get<qint64>();
        // The whole use goes into one counter, so the share asked for is not raised by what the
        // account had before.
        demo["u"] = 0;
        demo["d"] = static_cast<qint64>(quota * share);
        // The screen reads the user from UserProvider, so the panel's new figures count only after
        // this fetch.
        awaitTask(UserProvider::instance().fetchUserInfo());
    }
    // Reads the cards and not the loaded plans, so the tab filter and the keyword order are
    // already applied.
    static QStringList cardNames(const ShopScreen& shop)
    {
        QStringList names;
        for (const QVariant& card : shop.planCards())
            names << card.toMap().value(QStringLiteral("name")).toString();
        return names;
    }
};

TEST_F(ShopScreenTest, LoadsTheShownPlansAndSplitsOneTimePlansIntoTheirTab)
{
    panel.plans.push_back(Json{{"id", 5}, {"name", "流量包"}, {"onetime_price", 1000}, {"transfer_enable", 1024}, {"show", 1}});
    // Has no price, so it belongs to neither tab and must appear in none of the card lists below.
    panel.plans.push_back(Json{{"id", 6}, {"name", "无价套餐"}, {"transfer_enable", 10}, {"show", 1}});
    ShopScreen shop;
    // Loading is already true before start, so a new page does not pass for an empty shop.
    EXPECT_TRUE(shop.isLoading());
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    EXPECT_FALSE(shop.showEmpty());
    EXPECT_TRUE(shop.showTabs());
    EXPECT_EQ(cardNames(shop), QStringList({QStringLiteral("轻量套餐"), QStringLiteral("标准套餐"), QStringLiteral("尊享套餐")}));
    const QVariantMap first = shop.planCards().first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("priceText")).toString(), QStringLiteral("¥15 起"));
    // Periodic plans state their traffic per month; the one-time plan further down states it as a
    // total.
    EXPECT_EQ(first.value(QStringLiteral("trafficText")).toString(), QStringLiteral("月流量 100 GB"));
    // Type 1 is the one-time tab and 0 the periodic one.
    shop.selectPlanType(1);
    ASSERT_EQ(cardNames(shop), QStringList({QStringLiteral("流量包")}));
    EXPECT_EQ(shop.planCards().first().toMap().value(QStringLiteral("priceText")).toString(), QStringLiteral("¥10"));
    EXPECT_EQ(shop.planCards().first().toMap().value(QStringLiteral("trafficText")).toString(), QStringLiteral("共 1.0 TB 流量"));

    // The loaded screen follows the new config without another start. With the tabs off, the
    // selected tab no longer filters, so both kinds share one list, and the keyword lifts the
    // traffic pack from the end to the front.
    setShop([](ShopConfig& s) {
        s.showPeriodCategory = false;
        s.priorityKeywords = {QStringLiteral("流量")};
    });
    EXPECT_FALSE(shop.showTabs());
    EXPECT_EQ(cardNames(shop), QStringList({QStringLiteral("流量包"), QStringLiteral("轻量套餐"), QStringLiteral("标准套餐"),
                                           QStringLiteral("尊享套餐")}));
}

TEST_F(ShopScreenTest, AFailedLoadShowsTheToastAndTheRetryLinkLoadsAgain)
{
    bool fail = true;
    // The handler captures the flag by reference, so flipping it later changes the answer without
    // a new route.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/plan/fetch"), [&](const RecordedRequest&) {
        return fail ? FakePanel::v2Error(QStringLiteral("内部错误"), 500) : FakePanel::v2Data(panel.plans);
    });
    ShopScreen shop;
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    EXPECT_TRUE(shop.loadFailed());
    EXPECT_TRUE(shop.showEmpty());
    // The toast is the app's general network text, not the message the panel sent.
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("您的网络似乎有点问题，请稍后重试")}));
    fail = false;
    shop.retry();
    // Retry has to set loading at once; otherwise the wait below would pass on the state left by
    // the first load.
    EXPECT_TRUE(shop.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    EXPECT_FALSE(shop.loadFailed());
    EXPECT_EQ(shop.planCards().size(), 3);
}

TEST_F(ShopScreenTest, TheResetCardFollowsTheRuleAndTheUsersTraffic)
{
    // This shop is never started: the card and the option depend on the config and the user, not
    // on the plan list.
    ShopScreen shop;
    // The threshold of 80 is inclusive: 0.79 shows nothing and 0.80 shows both. "hidden" wins even
    // at full use, "always" offers the option at 0.5 but not the card, and an unknown mode acts
    // like "threshold".
    const struct {
        const char* mode;
        double usage;
        bool card;
        bool option;  // in the sheet of the user's own plan
    } cases[] = {
        {"threshold", 0.79, false, false}, {"threshold", 0.80, true, true}, {"hidden", 1.0, false, false},
        {"always", 0.5, false, true},     {"other", 0.85, true, true},
    };
    Plan own;
    // Matches the demo user's current plan; the option is tied to that id.
    own.id = 1;
    own.resetPrice = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.usage));
        setShop([&](ShopConfig& s) { s.resetTraffic = ResetTrafficRule{QString::fromUtf8(c.mode), 80}; });
        useTraffic(c.usage);
        EXPECT_EQ(shop.resetTrafficCardVisible(), c.card);
        EXPECT_EQ(shop.resetTrafficOptionVisible(own), c.option);
    }
    // The last row left the use at 0.85, and the line prints that as a whole percentage.
    EXPECT_EQ(shop.resetCardLine(), QStringLiteral("流量已使用 85%，点击购买重置"));
    EXPECT_EQ(shop.resetCardPrice(), QStringLiteral("¥10"));
    shop.selectPlanType(1);  // the one-time tab never shows it
    EXPECT_FALSE(shop.resetTrafficCardVisible());
    // Keeps the reset price and differs only in its id, so the refusal comes from its not being
    // the user's plan.
    Plan other = own;
    other.id = 2;
    shop.selectPlanType(0);
    EXPECT_FALSE(shop.resetTrafficOptionVisible(other));

    // With nobody signed in there is no traffic to judge, and both must be hidden although the
    // config still allows them.
    awaitTask(UserProvider::instance().logout());
    EXPECT_FALSE(shop.resetTrafficCardVisible());
    EXPECT_FALSE(shop.resetTrafficOptionVisible(own));
}

TEST_F(ShopScreenTest, JumpsOpenTheSheetOrSayWhyNot)
{
    ShopScreen shop;
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    // An id the list does not hold is ignored and opens no dialog.
    shop.showPlanById(99);
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());

    shop.showPlanById(2);
    ASSERT_TRUE(shop.sheet());
    EXPECT_EQ(shop.sheet()->title(), QStringLiteral("标准套餐"));
    EXPECT_FALSE(shop.sheet()->inputs().resetMode);
    EXPECT_TRUE(topDialog().bottomSheet);

    shop.showResetTrafficDetail();  // the user's plan 1 has a reset price
    ASSERT_TRUE(shop.sheet());
    EXPECT_EQ(DialogService::instance().openIds().size(), 1);  // the first sheet went
    EXPECT_TRUE(shop.sheet()->inputs().resetMode);
    EXPECT_EQ(shop.sheet()->selectedPeriod(), QStringLiteral("reset_price"));

    // The reset price is taken away on the panel, and the fetch below brings that into the user's
    // subscription.
    panel.plans[0]["reset_price"] = nullptr;
    awaitTask(UserProvider::instance().fetchUserInfo());
    // Closes the reset sheet from above, so the empty list below can only mean that the new jump
    // opened nothing.
    DialogService::instance().reset();
    shop.showResetTrafficDetail();
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("当前套餐不支持流量重置"));
}

// "续费" on the profile page opens the user's own plan in the shop even when the shop does not list it:
// the list not loaded yet, or the plan no longer on sale.
TEST_F(ShopScreenTest, RenewalOpensTheOwnPlanThatTheShopDoesNotList)
{
    panel.account(FakeV2boardPanel::demoEmail())["plan_id"] = 3;  // "旧版套餐", not on sale
    awaitTask(UserProvider::instance().fetchUserInfo());
    // The shop cannot supply plan 3, so the subscription has to carry the whole plan, not just its
    // id.
    ASSERT_TRUE(UserProvider::instance().subscribeInfo() && UserProvider::instance().subscribeInfo()->plan);
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "list loaded" : "list not loaded");
        // The dialog service outlives each round's screens, so the sheet of the first round has to
        // be cleared here.
        DialogService::instance().reset();
        // Declared before the shop and the profile, which keep a pointer to it, so it is destroyed
        // after them.
        MainScreen frame;
        ShopScreen shop;
        shop.setFrame(&frame);
        // As the frame's view hands the jump to the shop page.
        QObject::connect(&frame, &MainScreen::shopPlanDetailRequested, &shop, &ShopScreen::showPlanDetailOf);
        if (loaded) {
            shop.start();
            ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
            shop.showPlanById(3);
            ASSERT_FALSE(shop.sheet());  // the list does not hold it
        }
        ProfileScreen profile;
        profile.setFrame(&frame);
        // The tap switches the frame's tab and emits the signal connected above. All of this runs
        // in the same call, so the sheet can be checked without waiting.
        profile.tapRenewal();
        EXPECT_EQ(frame.currentIndex(), *frame.shopTabIndex());
        ASSERT_TRUE(shop.sheet());
        EXPECT_EQ(shop.sheet()->title(), QStringLiteral("旧版套餐"));
        EXPECT_FALSE(shop.sheet()->inputs().resetMode);
        EXPECT_TRUE(topDialog().bottomSheet);
    }
}

TEST_F(ShopScreenTest, BuyingWithACouponPaidByTheBalanceEndsInTheSuccessDialogAndTheHomeTab)
{
    MainScreen frame;
    // Starts away from tab 0, so that reaching it at the end proves the jump home.
    frame.switchTab(1);
    // Has to exist before the order is made: it builds the page from the push signal and would
    // miss an earlier one.
    PaymentPages payments;
    ShopScreen shop;
    shop.setFrame(&frame);
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    shop.tapPlan(2);
    PurchaseSheet* sheet = shop.sheet();
    ASSERT_TRUE(sheet);
    // The blanks are deliberate: the order request below must carry the code without them.
    sheet->setCouponInput(QStringLiteral("  WELCOME10 "));
    awaitTask(sheet->verifyCoupon());
    ASSERT_TRUE(sheet->couponApplied());
    EXPECT_EQ(sheet->buyLabel(), QStringLiteral("立即购买 ¥25.00 → ¥15.00"));
    sheet->buy();
    // Buying closes the sheet at once, so the sheet pointer is not used past this point.
    EXPECT_FALSE(shop.sheet());
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("创建订单中..."));
    ASSERT_TRUE(waitUntil([&] { return payments.page != nullptr; }));
    const Json save = panel.requestsTo(QStringLiteral("/api/v1/user/order/save")).last().json();
    // Compares the whole body, so an extra field would fail as well. Month is the period because
    // the test selected none.
    EXPECT_EQ(save, Json({{"plan_id", 2}, {"period", "month_price"}, {"coupon_code", "WELCOME10"}}));
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main"), QStringLiteral("/payment")}));

    PaymentScreen& page = *payments.page;
    // Both conditions matter: loading can also end without an order, and the texts below need its
    // details.
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading() && page.orderDetail(); }));
    // The balance (¥20.50) covered the ¥15.00 when the order was made.
    EXPECT_EQ(page.balanceDeductionText(), QStringLiteral("-¥15.00"));
    // 25.00 less the coupon's 10.00 leaves 15.00, and the balance takes all of it, so nothing is
    // left to pay.
    EXPECT_EQ(page.amountText(), QStringLiteral("¥0.00"));
    page.payNow();
    ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != 0; }));
    const DialogRequest done = topDialog();
    EXPECT_EQ(done.properties.value(QStringLiteral("heading")).toString(), QStringLiteral("购买成功！"));
    EXPECT_EQ(done.properties.value(QStringLiteral("planName")).toString(), QStringLiteral("标准套餐"));
    EXPECT_EQ(done.properties.value(QStringLiteral("buttonLabel")).toString(), QStringLiteral("去连接"));
    // The dialog cannot be dismissed, so the flow goes on only through its button.
    EXPECT_FALSE(done.dismissible);
    // The user must have been reloaded by the time the dialog shows, or this would still be the
    // old plan.
    EXPECT_EQ(UserProvider::instance().user()->planId, 2);
    EXPECT_EQ(purchasedEvents, 1);

    // The answer of the button resumes the purchase, which then moves the frame to the first tab.
    DialogService::instance().answer(DialogService::instance().topId(), QStringLiteral("done"));
    ASSERT_TRUE(waitUntil([&] { return frame.currentIndex() == 0; }));
}

TEST_F(ShopScreenTest, BuyingThroughThePaymentPageThatThePanelMarksPaidAfterTwoPolls)
{
    // Set up before the payment page exists, so that its poll runs on this clock and not on real
    // time.
    ManualClock clock;
    PaymentPages payments;
    panel.paidAfterPolls = 2;
    ShopScreen shop;
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    shop.tapPlan(2);
    shop.sheet()->setCouponInput(QStringLiteral("WELCOME10"));  // typed, never verified: not sent
    shop.sheet()->buy();
    ASSERT_TRUE(waitUntil([&] { return payments.page != nullptr; }));
    EXPECT_FALSE(panel.requestsTo(QStringLiteral("/api/v1/user/order/save")).last().json().contains("coupon_code"));
    PaymentScreen& page = *payments.page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    page.payNow();
    // Something is left to pay here, so payNow opens the browser and a waiting dialog instead of
    // finishing at once.
    ASSERT_TRUE(waitUntil([&] { return page.waitingDialogId() != 0; }));
    ASSERT_EQ(opened.size(), 1);
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(QStringLiteral("/api/v1/user/order/detail")) >= 2; }));
    // Seeing the request arrive is not enough: the page must also have handled the answer before
    // the clock moves, or the next tick would meet a poll still in flight.
    ASSERT_TRUE(waitUntil([&] { return !page.isPollInFlight(); }));
    clock.advance(3s);
    // The waiting dialog already makes topId non-zero, so the heading is what tells the success
    // dialog apart.
    ASSERT_TRUE(waitUntil([&] {
        return DialogService::instance().topId() != 0 && topDialog().properties.contains(QStringLiteral("heading"));
    }));
    EXPECT_EQ(DialogService::instance().openIds().size(), 1);  // the waiting dialog has gone
    EXPECT_EQ(UserProvider::instance().user()->planId, 2);
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main")}));
}

// A slow panel holds the order: the wait stays modal. Back presses (Escape) are taken by it and change
// nothing: the loading toast stays and the frame does not hear them (no exit prompt in place of the
// toast). The payment page follows the order, and back presses reach the frame again.
TEST_F(ShopScreenTest, WhileASlowPanelMakesTheOrderTheWaitStaysModal)
{
    MainScreen frame;
    frame.switchTab(1);
    BackHandler frameBacks;  // the frame's own taker of back presses, as its view has it
    frameBacks.setPage(true);
    int framePresses = 0;
    QObject::connect(&frameBacks, &BackHandler::pressed, [&] { ++framePresses; });
    PaymentPages payments;
    ShopScreen shop;
    shop.setFrame(&frame);
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    EXPECT_FALSE(shop.orderWait()->active());

    const QString save = QStringLiteral("/api/v1/user/order/save");
    // Holding has to begin before buy, or the answer could get through first.
    panel.holdAnswers(save);
    shop.tapPlan(2);
    ASSERT_TRUE(shop.sheet());
    shop.sheet()->buy();
    // One held answer means the panel has the request while the app has no reply, which is the
    // state under test.
    ASSERT_TRUE(waitUntil([&] { return panel.heldAnswers(save) == 1; }));
    EXPECT_TRUE(shop.orderWait()->active());
    // True means that somebody took the press; the zero count below shows that it was not the
    // frame.
    EXPECT_TRUE(BackPressRouter::instance().press());
    EXPECT_TRUE(BackPressRouter::instance().press());
    EXPECT_EQ(framePresses, 0);
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("创建订单中..."));
    EXPECT_EQ(ToastService::instance().kind(), ToastService::Loading);
    EXPECT_FALSE(payments.page);

    panel.releaseAnswers(save);
    ASSERT_TRUE(waitUntil([&] { return payments.page != nullptr; }));
    EXPECT_FALSE(shop.orderWait()->active());
    EXPECT_FALSE(ToastService::instance().visible());
    // The loading toast was shown once and hidden, with no other toast in its place.
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("创建订单中...")}));
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main"), QStringLiteral("/payment")}));
    EXPECT_TRUE(BackPressRouter::instance().press());
    EXPECT_EQ(framePresses, 1);
    // Once the page is up, going back is what lets the purchase return; the last test of this
    // group checks that.
    payments.page->back();
}

// A refused order ends the wait as well.
TEST_F(ShopScreenTest, ARefusedOrderEndsTheWait)
{
    ShopScreen shop;
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    Plan plan;
    plan.id = 2;
    const QString save = QStringLiteral("/api/v1/user/order/save");
    panel.holdAnswers(save);
    // Shared with the coroutine, which sets it when purchasePlan has returned.
    auto over = std::make_shared<bool>(false);
    // Everything is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, while captures would die with this temporary lambda at the end of the statement.
    [](ShopScreen& s, Plan p, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await s.purchasePlan(p, QStringLiteral("half_year_price"), std::nullopt);
        *done = true;
    }(shop, plan, over);
    ASSERT_TRUE(waitUntil([&] { return panel.heldAnswers(save) == 1; }));
    EXPECT_TRUE(shop.orderWait()->active());
    panel.releaseAnswers(save);
    ASSERT_TRUE(waitUntil([&] { return *over; }));
    EXPECT_FALSE(shop.orderWait()->active());
    // A back layer left open would go on swallowing presses after the wait is over.
    EXPECT_FALSE(BackPressRouter::instance().layerOpen());
}

TEST_F(ShopScreenTest, ARefusedOrderOrALeftPaymentPageEndsQuietly)
{
    PaymentPages payments;
    ShopScreen shop;
    shop.start();
    ASSERT_TRUE(waitUntil([&] { return !shop.isLoading(); }));
    Plan plan;
    plan.id = 2;
    plan.name = QStringLiteral("标准套餐");
    // Can be awaited directly, since the refusal comes before any payment page opens.
    awaitTask(shop.purchasePlan(plan, QStringLiteral("half_year_price"), QString()), 10s);
    // The plan has no half-year price: the panel's own words.
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("创建订单中..."), QStringLiteral("该订阅周期无法进行购买，请选择其他周期")}));
    EXPECT_FALSE(ToastService::instance().kind() == ToastService::Loading);

    // Clears the refusal's toasts so that the final list covers the second purchase alone.
    ToastService::instance().reset();
    auto road = std::make_shared<bool>(false);
    // Not awaited here: this purchase returns only after the payment page is left, and the test
    // itself has to do that.
    [](ShopScreen& s, Plan p, std::shared_ptr<bool> over) -> QCoro::Task<> {
        co_await s.purchasePlan(p, QStringLiteral("month_price"), std::nullopt);
        *over = true;
    }(shop, plan, road);
    ASSERT_TRUE(waitUntil([&] { return payments.page != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !payments.page->isLoading(); }));
    payments.page->back();
    ASSERT_TRUE(waitUntil([&] { return *road; }));
    // Leaving unpaid gives neither a success dialog nor another toast.
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("创建订单中...")}));
}

}  // namespace shop_screen_test
}  // namespace app::test
