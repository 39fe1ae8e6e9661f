// The order payment page: amounts, the checkout outcomes, the balance road, the payment page with
// its poll and waiting dialog, one completion per page, the deposit that waits for no plan change.

#include "shop_test_support.h"

#include "proxy/subscription_service.h"

using namespace std::chrono_literals;

namespace app::test {
namespace payment_screen_test {

using Json = nlohmann::ordered_json;

// The fixture adds nothing of its own: the fake panel, the log, the opened addresses, the event
// counter and createOrder come from ShopTest. Most scenarios make an order on the panel, open the
// page in a detached coroutine, wait for loading to end, press something and then compare the
// awaited answer with the toasts, the page stack and the requests the panel counted. Toasts,
// dialogs, navigation and the account live in process-wide singletons, so state carries over
// within a test unless it is reset.
class PaymentScreenTest : public ShopTest {};

// A plain TEST, because formatting needs neither panel nor page. Amounts are whole cents: 1250
// splits into 12 and 50, and 5 must keep its leading zero to give "¥0.05".
TEST(OrderAmountText, TwoDecimalsOrTheBareSignWithoutAmount)
{
    // Zero and a missing amount are different values: 0 prints both decimals, nullopt prints the
    // bare "¥0".
    const struct {
        std::optional<qint64> cents;
        const char* text;
    } cases[] = {{1250, "¥12.50"}, {0, "¥0.00"}, {5, "¥0.05"}, {100000, "¥1000.00"}, {std::nullopt, "¥0"}};
    for (const auto& c : cases) {
        Order order;
        order.totalAmount = c.cents;
        EXPECT_EQ(order.amountText(), QString::fromUtf8(c.text));
    }
}

// The short road: the checkout itself reports the payment, so no address is opened, no waiting
// dialog appears and the page answers true without a poll.
TEST_F(PaymentScreenTest, PaidFromTheBalanceTheAccountIsRefreshedAndThePageClosesWithTrue)
{
    PaymentPages payments;
    // 1500 of the demo's 2050: the panel takes it from the balance when the order is made.
    const Order order = createOrder(1, QStringLiteral("month_price"));
    SubscriptionService::instance().clearCache();
    // Two layers of optional state: the outer one stays empty until open() answers, the inner bool
    // is the answer, hence the double dereference below. It is shared because the detached
    // coroutine may write to it after a failed assertion has already left the test body.
    auto result = std::make_shared<std::optional<bool>>();
    // The lambda captures nothing and takes its data by value: parameters are copied into the
    // coroutine frame, while captures would die with the temporary closure at the end of this
    // statement. The returned task is dropped, and the coroutine runs on by itself.
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(order, result);
    // No waiting here: the event loop has not run since the call, so open() must have created the
    // page before its first suspension.
    ASSERT_TRUE(payments.page);
    PaymentScreen& page = *payments.page;
    // Both conditions are needed, since the deduction rows below are read from the order detail
    // and the end of loading alone does not show that it arrived.
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading() && page.orderDetail(); }));
    EXPECT_EQ(page.paymentMethods().size(), 2);
    EXPECT_TRUE(page.showDeductions());
    // The plan price is rebuilt from what is left plus what the balance took: 0 + 1500 cents gives
    // ¥15.00.
    EXPECT_EQ(page.planPriceText(), QStringLiteral("¥15.00"));
    EXPECT_EQ(page.balanceDeductionText(), QStringLiteral("-¥15.00"));
    EXPECT_EQ(page.amountText(), QStringLiteral("¥0.00"));
    EXPECT_TRUE(page.isZeroPay());
    EXPECT_EQ(page.sectionTitle(), QStringLiteral("支付方式"));
    EXPECT_EQ(page.payButtonLabel(), QStringLiteral("确认支付"));
    EXPECT_TRUE(page.payEnabled());

    page.payNow();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_TRUE(opened.isEmpty());
    // Waited for separately, because the page's answer does not prove that the event has been
    // delivered as well.
    ASSERT_TRUE(waitUntil([&] { return purchasedEvents == 1; }));
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("正在更新账户信息..."), QStringLiteral("支付成功")}));
    EXPECT_EQ(ToastService::instance().kind(), ToastService::Success);
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main")}));
    // 2050 - 1500 = 550 cents, read from the refreshed account and not from the page.
    EXPECT_EQ(UserProvider::instance().user()->balance, 550);
    EXPECT_TRUE(log.contains(QStringLiteral("[PaymentScreen] 余额支付完成")));
    // The demo account is on plan 1 already, so the first of the ten rounds finds the target plan
    // and the test needs no manual clock.
    EXPECT_TRUE(log.contains(QStringLiteral("[PaymentScreen] 当前套餐 ID: 1 (尝试 1/10)")));
}

// What the balance covers is taken when the order is made; the page shows the plan price, the
// deduction and what is left, and the checkout says "paid by the balance" only when nothing is left.
TEST_F(PaymentScreenTest, ThePageShowsWhatTheBalanceCoversAndWhatIsLeftToPay)
{
    // In the coupon row the code takes 1000 off the 1500 price, and the balance covers the
    // remaining 500: 2050 - 500 = 1550. The plan price row therefore shows the discounted ¥5.00.
    // In the second row 2500 - 1550 leaves 950 to pay and empties the balance.
    const struct {
        const char* name;
        qint64 balance;
        qint64 planId;
        const char* coupon;
        const char* planPrice;
        const char* deduction;  // "" when no deduction row is shown
        const char* amount;
        const char* button;
        // Selects the expected checkout reply: true for "paid by the balance", false for a
        // redirect to a payment address.
        bool paidByBalance;
        qint64 balanceAfter;
    } cases[] = {
        {"coupon leaves 5, covered by 20.50", 2050, 1, "WELCOME10", "¥5.00", "-¥5.00", "¥0.00", "确认支付", true, 1550},
        {"15.50 against 25", 1550, 2, nullptr, "¥25.00", "-¥15.50", "¥9.50", "立即支付 ¥9.50", false, 0},
        {"exactly the price", 2500, 2, nullptr, "¥25.00", "-¥25.00", "¥0.00", "确认支付", true, 0},
        {"no balance", 0, 2, nullptr, "", "", "¥25.00", "立即支付 ¥25.00", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToastService::instance().reset();
        // The rows share one panel, so the orders of the row before are dropped and the balance is
        // set again. The balance must be in place before the order is created, because creation is
        // what takes the deduction.
        panel.orders = Json::object();
        panel.account(FakeV2boardPanel::demoEmail())["balance"] = c.balance;
        const ApiResult<Order> created = awaitTask(ApiRegistry::instance().planApi().createOrder(
            c.planId, QStringLiteral("month_price"), c.coupon ? QString::fromUtf8(c.coupon) : QString()));
        ASSERT_TRUE(created.success) << created.message.value_or(QString()).toStdString();
        // Checked before a page exists, which pins the deduction to the creation of the order and
        // not to the checkout.
        EXPECT_EQ(panel.account(FakeV2boardPanel::demoEmail())["balance"].get<qint64>(), c.balanceAfter);

        // Driven by start() instead of open(): nobody awaits an answer here, and the test ends the
        // page itself with dispose().
        PaymentScreen page;
        page.start(*created.data);
        ASSERT_TRUE(waitUntil([&] { return !page.isLoading() && page.orderDetail(); }));
        // Looks at the first character of the text: an empty string starts with the terminating
        // zero, which means no deduction row.
        EXPECT_EQ(page.showDeductions(), *c.deduction != 0);
        if (*c.deduction) {
            EXPECT_EQ(page.planPriceText(), QString::fromUtf8(c.planPrice));
            EXPECT_EQ(page.balanceDeductionText(), QString::fromUtf8(c.deduction));
        }
        EXPECT_EQ(page.surplusDeductionText(), QString());
        EXPECT_EQ(page.amountText(), QString::fromUtf8(c.amount));
        EXPECT_EQ(page.payButtonLabel(), QString::fromUtf8(c.button));

        // The checkout is called directly and not through payNow(), so the kind of reply can be
        // examined without the page acting on it. No method was chosen by hand, so this also
        // relies on the page selecting one while it loads.
        const ApiResult<CheckoutResult> checkout =
            awaitTask(ApiRegistry::instance().planApi().checkout(created.data->tradeNo, page.selectedMethod()->id));
        ASSERT_TRUE(checkout.success);
        EXPECT_EQ(checkout.data->isPaidByBalance(), c.paidByBalance);
        EXPECT_EQ(checkout.data->isRedirect(), !c.paidByBalance);
        page.dispose();
    }
}

// A cancelled order gives back what the balance had covered.
TEST_F(PaymentScreenTest, ACancelledOrderGivesTheBalanceBack)
{
    // 1550 is less than the price of 2500, so the order takes the whole balance. That makes the
    // zero below a full deduction, and the cancellation has to return exactly 1550.
    panel.account(FakeV2boardPanel::demoEmail())["balance"] = 1550;
    const Order order = createOrder(2, QStringLiteral("month_price"));
    EXPECT_EQ(panel.account(FakeV2boardPanel::demoEmail())["balance"].get<qint64>(), 0);
    ASSERT_TRUE(awaitTask(ApiRegistry::instance().planApi().cancelOrder(order.tradeNo)).success);
    EXPECT_EQ(panel.account(FakeV2boardPanel::demoEmail())["balance"].get<qint64>(), 1550);
}

TEST_F(PaymentScreenTest, APaymentPageIsOpenedAndPolledUntilThePanelMarksTheOrderPaid)
{
    // Declared before the pages, so it is destroyed after them. The poll runs on this clock, and
    // nothing is polled until the test advances it.
    ManualClock clock;
    PaymentPages payments;
    // The first poll must find the order unpaid and the second one paid, so both outcomes of a
    // poll are passed in one run.
    panel.paidAfterPolls = 2;
    const Order order = createOrder(2, QStringLiteral("month_price"));  // 2500: more than the balance
    auto result = std::make_shared<std::optional<bool>>();
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(order, result);
    PaymentScreen& page = *payments.page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    page.selectMethod(2);
    EXPECT_EQ(page.selectedMethod()->name, QStringLiteral("微信支付"));
    // Emptied here so that the check for "/pay/" covers what payNow() writes and nothing from the
    // loading before it.
    log.clear();
    page.payNow();
    // A dialog id of 0 means that no waiting dialog is open; a nonzero one shows that the checkout
    // was answered and the wait has begun.
    ASSERT_TRUE(waitUntil([&] { return page.waitingDialogId() != 0; }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), panel.url(QStringLiteral("/pay/") + order.tradeNo));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/api/v1/user/order/checkout")).first().form().queryItemValue(QStringLiteral("method")),
              QStringLiteral("2"));
    EXPECT_EQ(topDialog().title, QStringLiteral("等待支付"));
    EXPECT_FALSE(topDialog().dismissible);
    // Paying covers the checkout alone. The wait for the payment that follows is tracked by the
    // dialog and the poll.
    EXPECT_FALSE(page.isPaying());
    // Neither the payment address nor the reply that carries it reaches the log.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("/pay/")));

    // Loading the page has asked for the detail too, so polls are counted from here and not from
    // zero.
    const int before = panel.countTo(QStringLiteral("/api/v1/user/order/detail"));
    // One poll interval: advancing by 3 s gives exactly one more detail request.
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(QStringLiteral("/api/v1/user/order/detail")) == before + 1; }));
    // The panel counts a request on arrival, before the page has handled the reply. Without this
    // wait the checks below could pass simply because the answer had not been looked at.
    ASSERT_TRUE(waitUntil([&] { return !page.isPollInFlight(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_NE(page.waitingDialogId(), 0);
    // The second poll finds the order paid, which closes the dialog, stops the poll, refreshes the
    // account to plan 2 and answers true.
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_EQ(UserProvider::instance().user()->planId, 2);
    EXPECT_FALSE(page.isPolling());
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("支付成功"));
}

// Walks the ways out of the waiting dialog that do not end in a payment, and shows that cancelling
// the wait and leaving the page are separate steps: the first keeps the page open, the second
// answers its caller.
TEST_F(PaymentScreenTest, WaitingDialogPaidButNotYetThenCancelledThenBackGivesFalse)
{
    ManualClock clock;
    PaymentPages payments;
    const Order order = createOrder(2, QStringLiteral("month_price"));
    auto result = std::make_shared<std::optional<bool>>();
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(order, result);
    PaymentScreen& page = *payments.page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    page.payNow();
    ASSERT_TRUE(waitUntil([&] { return page.waitingDialogId() != 0; }));

    // Asks the panel at once, without the clock moving. An unpaid answer is just a toast: the
    // dialog stays and the poll goes on.
    page.confirmPaidNow();
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("支付尚未完成")); }));
    EXPECT_NE(page.waitingDialogId(), 0);
    EXPECT_TRUE(page.isPolling());

    page.cancelWaiting();
    ASSERT_TRUE(waitUntil([&] { return page.waitingDialogId() == 0; }));
    EXPECT_FALSE(page.isPolling());
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    // Paid meanwhile: the poll has stopped for good and nothing completes.
    panel.orders[order.tradeNo.toStdString()]["status"] = 3;
    // 10 s spans three poll intervals, so a poll that was still alive would show up in this count.
    const int before = panel.countTo(QStringLiteral("/api/v1/user/order/detail"));
    clock.advance(10s);
    // An absence cannot be waited for, so the event loop gets some real time in which a stray
    // request could be sent.
    spinFor(50ms);
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/detail")), before);
    EXPECT_FALSE(result->has_value());

    // The panel holds the order as paid by now, yet back() answers false: the answer tells what
    // the page has seen complete, not what the panel knows.
    page.back();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    EXPECT_FALSE(toasts().contains(QStringLiteral("支付成功")));
    EXPECT_EQ(purchasedEvents, 0);
}

// The poll and the user's button can both learn of the payment. The first to do so must complete
// the order, and the other must not add a second toast, event or navigation.
TEST_F(PaymentScreenTest, OnlyOneCompletionWhenThePollAndTheUserFindThePaidOrderTogether)
{
    ManualClock clock;
    PaymentPages payments;
    panel.paidAfterPolls = 1;
    const Order order = createOrder(2, QStringLiteral("month_price"));
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    // A counter in place of the optional used elsewhere: it goes up when open() answers true.
    auto results = std::make_shared<int>(0);
    [](Order o, std::shared_ptr<int> out) -> QCoro::Task<> {
        if (co_await PaymentScreen::open(std::move(o)))
            ++*out;
    }(order, results);
    PaymentScreen& page = *payments.page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    page.payNow();
    ASSERT_TRUE(waitUntil([&] { return page.waitingDialogId() != 0; }));
    // Nothing is awaited between these two calls, so the user's question goes out before the
    // poll's outcome has been waited for. That overlap is what the test is about.
    clock.advance(3s);
    page.confirmPaidNow();
    ASSERT_TRUE(waitUntil([&] { return *results == 1; }));
    // The first completion is in; this leaves time for a second one to betray itself before the
    // counts are taken.
    spinFor(100ms);
    EXPECT_EQ(ToastService::instance().history().size(), 2);  // the loading toast and one success
    EXPECT_EQ(toasts().count(QStringLiteral("支付成功")), 1);
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main")}));
    EXPECT_TRUE(waitUntil([&] { return purchasedEvents == 1; }));
    spinFor(50ms);
    EXPECT_EQ(purchasedEvents, 1);
}

// The user leaves the page while the paid order completes: the account side still runs to its end
// (the loading toast goes, the cached subscription goes, "purchased" is posted) without the page.
TEST_F(PaymentScreenTest, LeavingThePageWhileThePaidOrderCompletesDropsNothing)
{
    ManualClock clock;
    PaymentPages payments;
    const Order order = createOrder(2, QStringLiteral("month_price"));
    // Fills the subscription cache, so that finding it empty at the end proves that the completion
    // cleared it.
    awaitTask(SubscriptionService::instance().fetchSubscription());
    ASSERT_TRUE(SubscriptionService::instance().cachedConfig());
    auto result = std::make_shared<std::optional<bool>>();
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(order, result);
    ASSERT_TRUE(waitUntil([&] { return !payments.page->isLoading(); }));
    payments.page->payNow();
    ASSERT_TRUE(waitUntil([&] { return payments.page->waitingDialogId() != 0; }));

    // Paid, but the panel still shows the old plan: the completion waits between refresh rounds.
    panel.orders[order.tradeNo.toStdString()]["status"] = 3;
    clock.advance(3s);
    // The first refresh round saw plan 1 where the order asks for 2, so the completion is now
    // suspended on the manual clock. That holds it still while the page is taken away.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[PaymentScreen] 当前套餐 ID: 1 (尝试 1/10)")); }));
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("正在更新账户信息..."));
    EXPECT_EQ(ToastService::instance().kind(), ToastService::Loading);

    // The order matters: back() answers the waiting caller, then the reset destroys the page while
    // its completion is still pending.
    payments.page->back();
    payments.page.reset();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    // Still zero, because the event belongs to the end of the completion and the plan change has
    // not been seen yet.
    EXPECT_EQ(purchasedEvents, 0);

    // The account changes before the clock moves, so the next round, one second later, finds plan
    // 2 and finishes.
    panel.account(FakeV2boardPanel::demoEmail())["plan_id"] = 2;
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return purchasedEvents == 1; }));
    EXPECT_FALSE(SubscriptionService::instance().cachedConfig());
    EXPECT_EQ(UserProvider::instance().user()->planId, 2);
    EXPECT_NE(ToastService::instance().kind(), ToastService::Loading);
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("支付成功"));
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main")}));
}

// The user leaves the page while the checkout of an order that the balance covers is on its way, and
// the panel then answers that the balance paid it: the account side runs to its end without the page
// (the account refreshed, the cached subscription gone, "purchased" posted, the loading toast gone).
TEST_F(PaymentScreenTest, LeavingThePageWhileTheBalanceCheckoutRunsDropsNothing)
{
    // No manual clock is needed: the order is for plan 1, which the account already has, so the
    // first refresh round ends the completion.
    PaymentPages payments;
    const Order order = createOrder(1, QStringLiteral("month_price"));  // 1500 of the demo's 2050
    awaitTask(SubscriptionService::instance().fetchSubscription());
    ASSERT_TRUE(SubscriptionService::instance().cachedConfig());
    auto result = std::make_shared<std::optional<bool>>();
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(order, result);
    ASSERT_TRUE(waitUntil([&] { return payments.page && !payments.page->isLoading() && payments.page->orderDetail(); }));
    ASSERT_TRUE(payments.page->isZeroPay());

    // The page goes once the checkout has reached the panel, before the panel answers it.
    const QMetaObject::Connection leave =
        QObject::connect(&panel, &FakeHttpServer::requestReceived, [&](const QString&, const QString& path) {
            // The pointer is checked as well as the path, because the handler stays connected
            // after it has destroyed the page and may be called again.
            if (path == QLatin1String("/api/v1/user/order/checkout") && payments.page) {
                payments.page->back();
                payments.page.reset();
            }
        });
    payments.page->payNow();
    ASSERT_TRUE(waitUntil([&] { return purchasedEvents == 1; })) << log.joined().toStdString();
    // The handler refers to locals of this test while the panel belongs to the fixture and
    // outlives them, so the connection must not outlast the body.
    QObject::disconnect(leave);
    // No wait is needed: back() gave its answer while the checkout was still open, long before the
    // event that was just awaited.
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(**result);
    EXPECT_FALSE(payments.page);
    EXPECT_FALSE(SubscriptionService::instance().cachedConfig());
    EXPECT_EQ(UserProvider::instance().user()->planId, 1);
    // 2050 - 1500 = 550 shows that the account was fetched again although no page was left to ask
    // for it.
    EXPECT_EQ(UserProvider::instance().user()->balance, 550);
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("正在更新账户信息..."), QStringLiteral("支付成功")}));
    EXPECT_NE(ToastService::instance().kind(), ToastService::Loading);
    EXPECT_EQ(pages(), QStringList({QStringLiteral("/main")}));
    EXPECT_TRUE(log.contains(QStringLiteral("[PaymentScreen] 余额支付完成")));
    EXPECT_TRUE(opened.isEmpty());
}

// A deposit carries plan 0 as its target, so there is no plan change to look for and one refresh
// is enough.
TEST_F(PaymentScreenTest, ADepositOrderCompletesWithoutWaitingForAPlanChange)
{
    ManualClock clock;  // a wait between refresh rounds would never end
    PaymentPages payments;
    panel.paidAfterPolls = 1;
    const ApiResult<Order> created = awaitTask(ApiRegistry::instance().planApi().createDepositOrder(1000));
    ASSERT_TRUE(created.success);
    auto result = std::make_shared<std::optional<bool>>();
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(*created.data, result);
    PaymentScreen& page = *payments.page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading() && page.orderDetail(); }));
    page.payNow();
    ASSERT_TRUE(waitUntil([&] { return page.waitingDialogId() != 0; }));
    // This single advance triggers the poll that finds the order paid. The clock stands still
    // afterwards, so the answer can arrive only if the completion does not wait for another round.
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    // 2050 + 1000 = 3050 cents, the deposit added to the demo's balance.
    EXPECT_EQ(UserProvider::instance().user()->balance, 3050);
    EXPECT_EQ(UserProvider::instance().user()->planId, 1);  // unchanged
    EXPECT_TRUE(log.contains(QStringLiteral("[PaymentScreen] 目标套餐 ID: 0")));
    EXPECT_FALSE(log.contains(QStringLiteral("套餐变更确认超时")));
}

TEST_F(PaymentScreenTest, AmountsFollowTheOrderDetail)
{
    PaymentPages payments;
    Order order = createOrder(2, QStringLiteral("month_price"));
    order.totalAmount = 2500;  // the creation reply gives the trade number alone
    // A reference into the panel's own order, so the edits below change what the detail request
    // returns. They have to be made before the page is opened and loads it.
    Json& stored = panel.orders[order.tradeNo.toStdString()];
    stored["total_amount"] = 1500;
    stored["balance_amount"] = 500;
    stored["surplus_amount"] = 0;
    stored["refund_amount"] = 300;
    PaymentScreen::open(order);  // answered by the reset in TearDown
    PaymentScreen& page = *payments.page;
    EXPECT_EQ(page.amountText(), QStringLiteral("¥25.00"));  // the input order's until the detail comes
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading() && page.orderDetail(); }));
    EXPECT_TRUE(page.showDeductions());
    // 1500 left to pay plus 500 from the balance gives 2000. The refund of 300 is not part of the
    // price and appears in its own note.
    EXPECT_EQ(page.planPriceText(), QStringLiteral("¥20.00"));
    EXPECT_EQ(page.balanceDeductionText(), QStringLiteral("-¥5.00"));
    // A zero surplus gives an empty text and not "-¥0.00", which is how the row stays hidden.
    EXPECT_EQ(page.surplusDeductionText(), QString());
    EXPECT_EQ(page.amountText(), QStringLiteral("¥15.00"));
    EXPECT_EQ(page.refundNote(), QStringLiteral("折抵后将退回余额 +¥3.00"));
    EXPECT_EQ(page.tradeNo(), order.tradeNo);
}

// Separates an order that costs nothing from one whose amount is unknown: the first is confirmed
// without a payment page, the second must not be taken for free.
TEST_F(PaymentScreenTest, AZeroAmountOrderIsConfirmedFromTheBalance)
{
    PaymentPages payments;
    const Order order = createOrder(2, QStringLiteral("month_price"));
    // Zero is set both here and in the order handed to the page, so the amount is the same before
    // and after the detail arrives.
    panel.orders[order.tradeNo.toStdString()]["total_amount"] = 0;
    auto result = std::make_shared<std::optional<bool>>();
    Order zero = order;
    zero.totalAmount = 0;
    [](Order o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await PaymentScreen::open(std::move(o));
    }(zero, result);
    PaymentScreen& page = *payments.page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading() && page.orderDetail(); }));
    EXPECT_TRUE(page.isZeroPay());
    EXPECT_EQ(page.sectionTitle(), QStringLiteral("支付方式"));
    EXPECT_EQ(page.payButtonLabel(), QStringLiteral("确认支付"));
    // The tile shows the account as it was last fetched, 2050 cents, although creating the order
    // has taken from the panel's balance since then.
    EXPECT_EQ(page.balanceTileText(), QStringLiteral("(余额: ¥20.50)"));
    page.payNow();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_TRUE(opened.isEmpty());

    Order absent = order;
    absent.totalAmount.reset();
    PaymentScreen bare;
    // Read straight after start(), before the event loop can bring the stored detail with its
    // amount of 0, so the texts below come from the order without an amount.
    bare.start(absent);
    EXPECT_EQ(bare.amountText(), QStringLiteral("¥0"));
    EXPECT_FALSE(bare.isZeroPay());
    bare.dispose();
}

TEST_F(PaymentScreenTest, CheckoutRepliesThatCannotBePaidSayWhyAndLeaveTheButtonUsable)
{
    // Three groups of replies: kinds the page does not support, refusals by the panel (its own
    // message, or a fallback text when there is none), and redirects whose address must not be
    // opened. Script, relative and file addresses are turned down; the http address in the last
    // row goes through even though the reply has no type.
    const struct {
        const char* name;
        FakeResponse reply;
        // Null marks the row that succeeds: the waiting dialog is expected there in place of a
        // toast.
        const char* toast;
        bool opens;
    } cases[] = {
        {"redirect without data", FakeResponse::json({{"type", 1}}), "不支持的支付类型", false},
        {"unknown type", FakeResponse::json({{"type", 0}, {"data", "x"}}), "不支持的支付类型", false},
        {"refused", FakePanel::v2Error(QStringLiteral("订单已过期")), "订单已过期", false},
        {"refused without message", FakeResponse::json(Json::object(), 500), "结算订单失败", false},
        {"script address", FakeResponse::json({{"type", "url"}, {"data", "javascript:alert(1)"}}), "无法打开支付页面", false},
        {"relative address", FakeResponse::json({{"type", "url"}, {"data", "/pay/123"}}), "无法打开支付页面", false},
        {"file address", FakeResponse::json({{"type", 1}, {"data", "file:///etc/passwd"}}), "无法打开支付页面", false},
        {"bare text is a page", FakeResponse::json({{"data", "http://127.0.0.1:9/pay"}}), nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share these services, so leftovers of one row would otherwise satisfy the
        // checks of the next.
        ToastService::instance().reset();
        DialogService::instance().reset();
        opened.clear();
        panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/order/checkout"), c.reply);
        PaymentScreen page;
        Order order;
        // No order with this number exists on the panel, so the wait below is for the end of
        // loading and does not ask for a detail.
        order.tradeNo = QStringLiteral("T-none");
        order.totalAmount = 100;
        panel.paymentMethods = Json::array({Json{{"id", 1}, {"name", "支付宝"}}});
        page.start(order);
        ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
        // pay() can be awaited, unlike the fire-and-forget payNow(): when it returns, the reply
        // has been dealt with and the checks need no polling.
        awaitTask(page.pay());
        EXPECT_FALSE(page.isPaying());
        // A failed checkout must not leave the page stuck in the paying state, or the user could
        // not try again.
        EXPECT_TRUE(page.payEnabled());
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        if (c.toast)
            EXPECT_EQ(ToastService::instance().text(), QString::fromUtf8(c.toast));
        else
            EXPECT_NE(page.waitingDialogId(), 0);
        page.dispose();
    }
}

// The map form uses the panel's snake_case keys and ends up in the same state as an Order: 1250
// cents reads as ¥12.50.
TEST_F(PaymentScreenTest, TheOrderMayComeAsAMapWithThePanelsKeys)
{
    PaymentScreen page;
    page.start(QVariantMap{{QStringLiteral("trade_no"), QStringLiteral("T-map")},
                           {QStringLiteral("plan_id"), 2},
                           {QStringLiteral("total_amount"), 1250}});
    EXPECT_EQ(page.tradeNo(), QStringLiteral("T-map"));
    EXPECT_EQ(page.amountText(), QStringLiteral("¥12.50"));
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    page.dispose();

    // Without a trade number there is nothing to load: the single request for payment methods
    // counted below is the first page's.
    PaymentScreen nothing;
    nothing.start(QVariantMap{{QStringLiteral("total_amount"), 1250}});
    EXPECT_TRUE(nothing.tradeNo().isEmpty());
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/getPaymentMethod")), 1);
}

TEST_F(PaymentScreenTest, WithoutPaymentMethodsThePageSaysSoAndCannotPay)
{
    // Emptied before start(), because the page asks for the methods while it loads.
    panel.paymentMethods = Json::array();
    PaymentScreen page;
    Order order;
    order.tradeNo = QStringLiteral("T-none");
    order.totalAmount = 100;
    page.start(order);
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("暂无可用支付方式")}));
    EXPECT_EQ(page.payButtonLabel(), QStringLiteral("暂无可用支付方式"));
    EXPECT_FALSE(page.payEnabled());
    EXPECT_FALSE(page.payHighlighted());
    // Called directly, past the disabled button, to show that pay() itself refuses to send a
    // checkout when there is no method.
    awaitTask(page.pay());
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/checkout")), 0);
}

}  // namespace payment_screen_test
}  // namespace app::test
