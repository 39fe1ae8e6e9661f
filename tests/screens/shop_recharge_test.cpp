// The balance recharge page: choosing the amount, the V2Board-style deposit order paid on the
// payment page, and the SSPanel Metron payment page opened in the browser.

#include "panel/sspanel_test_support.h"
#include "screens_test_support.h"
#include "shop_pages_test_support.h"

#include "platform/url_launcher.h"
#include "screens/shop/recharge_screen.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace app::test {
namespace shop_recharge_test {

using Json = nlohmann::ordered_json;

// Runs the recharge screen against the panel with a signed-in demo user and three configured
// amounts. The screen is built by each test after SetUp, when the amounts and the fetched balance
// are already in place.
class RechargeScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        editConfig([](AppConfig& config) { config.features.depositAmounts = QList<qint64>{10, 50, 100}; });
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
    }
    void TearDown() override
    {
        // A paid recharge fetches the user again in the background. Logging out waits for that
        // fetch, so its reply does not land in the middle of the logout or in the next test.
        waitUntil([] { return !UserProvider::instance().isLoading(); });
        awaitTask(UserProvider::instance().logout());
        ScreenTest::TearDown();
    }
};

// A chip and typed text exclude each other: choosing one clears the other, and -1 stands for no
// chip. The steps build on one screen, so their order matters; the refused edits, for instance,
// are measured against the 999999 typed before them.
TEST_F(RechargeScreenTest, ChipsAndTheCustomAmountTakeTurns)
{
    RechargeScreen screen;
    EXPECT_EQ(screen.amounts(), QVariantList({10, 50, 100}));
    EXPECT_EQ(screen.balanceText(), QStringLiteral("¥20.50"));
    EXPECT_EQ(screen.selectedAmountValue(), -1);
    EXPECT_EQ(screen.buttonText(), QStringLiteral("请选择金额"));
    EXPECT_FALSE(screen.amountValid());

    screen.selectAmount(50);
    EXPECT_EQ(screen.buttonText(), QStringLiteral("充值 ¥50"));
    screen.setCustomText(QStringLiteral("8"));
    EXPECT_EQ(screen.selectedAmountValue(), -1);  // typing clears the chip
    EXPECT_EQ(screen.buttonText(), QStringLiteral("充值 ¥8"));
    screen.selectAmount(100);
    EXPECT_EQ(screen.customText(), QString());  // a chip empties the field
    EXPECT_FALSE(screen.customMode());

    // Digits only, at most six; a refused edit keeps the text.
    screen.setCustomText(QStringLiteral("999999"));
    EXPECT_EQ(screen.buttonText(), QStringLiteral("充值 ¥999999"));
    // One sample for each way to be refused: seven digits, a letter, a minus, a decimal point, a
    // plus and a leading space. "+3" and " 7" could still be parsed as numbers, so they show that
    // the characters themselves are judged.
    for (const char* refused : {"1234567", "12a", "-5", "1.5", "+3", " 7"}) {
        screen.setCustomText(QString::fromUtf8(refused));
        EXPECT_EQ(screen.customText(), QStringLiteral("999999")) << refused;
    }
    // "000" counts as zero just like "0", and the empty text as no amount at all; each brings the
    // prompt back to the button.
    for (const char* zero : {"0", "000", ""}) {
        screen.setCustomText(QString::fromUtf8(zero));
        EXPECT_FALSE(screen.amountValid()) << zero;
        EXPECT_EQ(screen.buttonText(), QStringLiteral("请选择金额")) << zero;
    }
    // Cleared so that the empty list below proves recharge() stopped at the toast, before sending
    // anything.
    panel.clearRequests();
    awaitTask(screen.recharge());
    EXPECT_EQ(toasts(), QStringList({"请选择或输入充值金额"}));
    EXPECT_TRUE(panel.requests().isEmpty());
    EXPECT_FALSE(screen.processing());

    // Focus on the field clears the chip too.
    screen.selectAmount(10);
    // The chip had already emptied the field, so with the chip gone too there is no amount left.
    screen.focusCustom();
    EXPECT_EQ(screen.selectedAmountValue(), -1);
    EXPECT_FALSE(screen.amountValid());
}

TEST_F(RechargeScreenTest, NoConfiguredAmountsLeaveTheCustomAmount)
{
    // The fixture has set the amounts, so they are taken out again before the screen is built. An
    // unset list gives no chips, and typing still works.
    editConfig([](AppConfig& config) { config.features.depositAmounts.reset(); });
    RechargeScreen screen;
    EXPECT_TRUE(screen.amounts().isEmpty());
    screen.setCustomText(QStringLiteral("30"));
    EXPECT_TRUE(screen.amountValid());
}

// ShopPages puts the recharge page on the navigation stack and keeps its result, while the screen
// under test is created here. Paying means answering the payment page that the screen pushes:
// false leaves the recharge page open, true closes it with the result true.
TEST_F(RechargeScreenTest, DepositOrderPaidOnThePaymentPage)
{
    ShopPages pages;
    pages.open(QStringLiteral("/recharge"));
    RechargeScreen screen;
    screen.selectAmount(50);

    // Left without paying: the page stays with its amount.
    screen.startRecharge();
    // startRecharge() returns while the payment page is still open, which lets the test answer
    // that page. Awaiting recharge() here would wait for an answer that only the next line gives.
    EXPECT_TRUE(screen.processing());
    ASSERT_TRUE(pages.answerPayment(false));
    ASSERT_TRUE(waitUntil([&] { return !screen.processing(); }));
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/recharge"}));
    EXPECT_EQ(screen.buttonText(), QStringLiteral("充值 ¥50"));
    const QList<RecordedRequest> saves = panel.requestsTo(QStringLiteral("/api/v1/user/order/save"));
    ASSERT_EQ(saves.size(), 1);
    // The amount is sent in hundredths: the chip 50 becomes 5000. A deposit is an ordinary order
    // with plan 0 and the period "deposit".
    EXPECT_EQ(saves[0].json(), Json({{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 5000}}));
    // The number is read from the order handed to the payment page, then looked up at the panel,
    // which ties the two together.
    const std::string tradeNo = pages.paymentOrders[0].value("trade_no").toString().toStdString();
    ASSERT_TRUE(panel.orders.contains(tradeNo));
    EXPECT_EQ(panel.orders[tradeNo]["total_amount"], 5000);
    panel.orders[tradeNo]["status"] = 2;  // the panel takes one open order at a time

    // Paid: "充值成功", the user is fetched again and the page answers true.
    panel.clearRequests();
    screen.startRecharge();
    ASSERT_TRUE(pages.answerPayment(true));
    ASSERT_TRUE(waitUntil([&] { return pages.result->has_value(); }));
    EXPECT_EQ(**pages.result, QVariant(true));
    EXPECT_TRUE(ToastService::instance().hasShown(QStringLiteral("充值成功")));
    // The page may close before the fetch reaches the panel, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return panel.countTo(QStringLiteral("/api/v1/user/info")) == 1; }));
}

TEST_F(RechargeScreenTest, RefusedDepositShowsThePanelsMessage)
{
    ShopPages pages;
    pages.open(QStringLiteral("/recharge"));
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/order/save"),
                FakeResponse::json({{"message", "充值功能维护中"}}, 400));
    RechargeScreen screen;
    screen.setCustomText(QStringLiteral("5"));
    // Can be awaited directly because the refusal ends the recharge before any payment page is
    // pushed.
    awaitTask(screen.recharge());
    EXPECT_EQ(toasts(), QStringList({"充值功能维护中"}));
    EXPECT_FALSE(screen.processing());
    EXPECT_TRUE(pages.paymentOrders.isEmpty());
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/recharge"}));
}

// Here the panel answers with a payment address, which is handed to UrlLauncher instead of a
// payment page in the app. The handler records each address in `opened` and reports success unless
// a test replaces it.
class SspanelRechargeTest : public SspanelPanelTest {
protected:
    void SetUp() override
    {
        SspanelPanelTest::SetUp();
        // Tests here check the toast history, down to its size, so it has to start empty.
        ToastService::instance().reset();
        signInDemo();
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        // The handler captures the fixture, so it is removed before the fixture goes away.
        UrlLauncher::setHandler({});
        waitUntil([] { return !UserProvider::instance().isLoading(); });
        awaitTask(UserProvider::instance().logout());
        SspanelPanelTest::TearDown();
    }
    QList<QUrl> opened;
};

TEST_F(SspanelRechargeTest, PaymentPageOpensInTheBrowserAndThePageCloses)
{
    ShopPages pages;
    pages.open(QStringLiteral("/recharge"));
    RechargeScreen screen;
    screen.setCustomText(QStringLiteral("50"));
    awaitTask(screen.recharge());
    const QList<RecordedRequest> purchases = panel.requestsTo(QStringLiteral("/user/payment/purchase"));
    ASSERT_EQ(purchases.size(), 1);
    const QUrlQuery form = purchases[0].form();
    // The typed 50 is sent with two decimals.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("price")), QStringLiteral("50.00"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("type")), QStringLiteral("pay_alipay"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("shopid")), QStringLiteral("0"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().startsWith(panel.sspanelUrl() + QStringLiteral("/pay/")));
    EXPECT_TRUE(ToastService::instance().hasShown(QStringLiteral("请在浏览器中完成支付")));
    ASSERT_TRUE(waitUntil([&] { return pages.result->has_value(); }));
    // The outer optional tells that the page closed; the invalid QVariant inside tells that it
    // gave no answer, unlike the true of a paid deposit order.
    EXPECT_FALSE((*pages.result)->isValid());  // closed without a result
    EXPECT_FALSE(log.contains(QStringLiteral("/pay/")));  // the payment address stays out of the log
}

// No browser could be started for the payment page: the recharge order exists, so the page says so in
// the dialog "无法打开支付页面", offers the link to copy and stays; nothing claims that a browser opened.
TEST_F(SspanelRechargeTest, APaymentPageNoBrowserOpenedIsOfferedAsALinkToCopy)
{
    UrlLauncher::setHandler([this](const QUrl& url) {
        opened << url;
        return false;
    });
    ShopPages pages;
    pages.open(QStringLiteral("/recharge"));
    RechargeScreen screen;
    screen.setCustomText(QStringLiteral("50"));
    // Emptied first, so the link found at the end must have been copied during this test.
    QGuiApplication::clipboard()->clear();
    auto done = std::make_shared<bool>(false);
    // Starts the recharge without waiting, since it stays suspended until the dialog is answered.
    // Screen and flag are passed as parameters, not captured: the lambda is a temporary that is
    // gone after this statement, while parameters live in the coroutine's frame. The screen is
    // held by reference and must outlive the run.
    [](RechargeScreen& s, std::shared_ptr<bool> over) -> QCoro::Task<> {
        co_await s.recharge();
        *over = true;
    }(screen, done);
    // An id of 0 means that no dialog is open.
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
    ASSERT_EQ(opened.size(), 1);
    const QString link = opened[0].toString();
    const DialogRequest dialog = DialogService::instance().request(DialogService::instance().topId());
    EXPECT_EQ(dialog.title, QStringLiteral("无法打开支付页面"));
    EXPECT_EQ(dialog.properties.value(QStringLiteral("link")).toString(), link);
    // The recharge still counts as running while the dialog waits for a choice.
    EXPECT_TRUE(screen.processing());
    EXPECT_TRUE(DialogService::instance().choose(QStringLiteral("复制链接")));
    ASSERT_TRUE(waitUntil([&] { return *done; }));

    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    // Exactly one toast in the whole history: the one about the copied link, and none about
    // finishing the payment in a browser.
    ASSERT_EQ(ToastService::instance().history().size(), 1);
    EXPECT_EQ(ToastService::instance().history().last().text, QStringLiteral("支付链接已复制"));
    EXPECT_FALSE(screen.processing());
    EXPECT_FALSE(pages.result->has_value());
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/recharge"}));
    EXPECT_FALSE(log.contains(QStringLiteral("/pay/")));  // the payment address stays out of the log
}

TEST_F(SspanelRechargeTest, RepliesThatGiveNoPageToOpen)
{
    // A reply of the purchase request and the last toast it must lead to.
    struct Case {
        Json reply;
        const char* toast;
    };
    // The cases follow the checks a reply has to pass. With ret 0 the panel's message is shown, or
    // a general text when it has none. With ret 1 a missing or empty address is reported as no
    // link, and a script, relative or file address as one that cannot be opened. The malformed web
    // address in the last case ends in the network message.
    const Case cases[] = {
        {{{"ret", 0}, {"msg", "金额过小"}}, "金额过小"},
        {{{"ret", 0}}, "请求失败"},
        {{{"ret", 1}, {"type", "url"}}, "获取支付链接失败"},
        {{{"ret", 1}, {"type", "url"}, {"url", ""}}, "获取支付链接失败"},
        {{{"ret", 1}, {"type", "url"}, {"url", "javascript:alert(1)"}}, "无法打开支付链接"},
        {{{"ret", 1}, {"type", "url"}, {"url", "/user/pay/relative"}}, "无法打开支付链接"},
        {{{"ret", 1}, {"type", "url"}, {"url", "file:///etc/passwd"}}, "无法打开支付链接"},
        {{{"ret", 1}, {"type", "url"}, {"url", "http://exa mple.com/%zz"}}, "您的网络似乎有点问题，请稍后重试"},
    };
    ShopPages pages;
    pages.open(QStringLiteral("/recharge"));
    RechargeScreen screen;
    screen.selectAmount(10);
    // One screen serves all the cases, so each also shows that the failure before it left the
    // screen ready for another try.
    for (const Case& c : cases) {
        ToastService::instance().reset();
        panel.route(QStringLiteral("POST"), QStringLiteral("/user/payment/purchase"), FakeResponse::json(c.reply));
        awaitTask(screen.recharge());
        ASSERT_FALSE(ToastService::instance().history().isEmpty()) << c.reply.dump();
        EXPECT_EQ(ToastService::instance().history().last().text, QString::fromUtf8(c.toast)) << c.reply.dump();
        EXPECT_FALSE(screen.processing());
    }
    // Checked once after the loop: no case may have handed an address to the launcher.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/recharge"}));
}

}  // namespace shop_recharge_test
}  // namespace app::test
