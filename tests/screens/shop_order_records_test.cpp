// The order records: the cards and the detail sheet of each status, cancelling and paying from the
// sheet, the SSPanel Metron hand-over, and the three SSPanel Metron record tabs.

#include "panel/sspanel_test_support.h"
#include "screens_test_support.h"
#include "shop_pages_test_support.h"

#include "screens/shop/order_records_screen.h"
#include "screens/shop/sspanel_order_records_screen.h"
#include "state/vemra_theme.h"
#include "ui/date_format.h"

#include <QAbstractItemModelTester>

namespace app::test {
namespace shop_order_records_test {

using Json = nlohmann::ordered_json;

// Checks the two order record pages against the fake panel, from the rows they build to the
// requests they send. A test sets orders or replies, loads a screen and reads its rows. For the
// general page, openOrder then puts up a detail sheet in DialogService, and the answer given to
// that sheet (true, "cancel" or "pay") decides what follows. A sheet has to be open before it is
// answered, so the helpers wait for one first. The request log is cleared before a step whose
// requests are counted.
class OrderRecordsTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signInDemo();
    }

    // Replaces the demo account's orders.
    void setOrders(std::initializer_list<Json> list)
    {
        // The orders are keyed by trade number, so a repeated number would overwrite the earlier
        // order, and an order without a string trade_no throws at the conversion. An empty list
        // leaves the account with no orders.
        panel.orders = Json::object();
        for (Json order : list) {
            order["user"] = "demo@example.com";
            panel.orders[order["trade_no"].get<std::string>()] = order;
        }
    }

    // Waits for the detail sheet and gives its properties.
    static QVariantMap sheet()
    {
        // When no sheet opens in time the map is empty, so dialog id 0 is not looked up.
        if (!waitUntil([] { return DialogService::instance().topId() != 0; }))
            return {};
        return DialogService::instance().request(DialogService::instance().topId()).properties;
    }
    // Chooses an action of the newest dialog once a dialog offers it.
    static bool chooseWhenShown(const QString& label)
    {
        bool chosen = false;
        // The flag keeps a successful choice, so a further check of the condition does not choose
        // a second time.
        return waitUntil([&] { return chosen || (chosen = DialogService::instance().choose(label)); });
    }
    static void answerTop(const QVariant& answer)
    {
        // Acts on whichever dialog is on top at this moment, so callers wait with sheet() first.
        DialogService::instance().answer(DialogService::instance().topId(), answer);
    }
};

TEST_F(OrderRecordsTest, CardsAndSheetsFollowTheStatus)
{
    struct Case {
        Json order;
        const char* status;
        QColor colour;
        const char* amount;
        bool unpaid;
    };
    // An order without a status counts as unpaid, like status 0. Amounts are in cents: 1 shows as
    // ¥0.01 and 100000 as ¥1000.00, while a missing amount gives "¥0" without decimals. The values
    // 5 and -1 lie on both sides of the known range 0 to 4 and share the grey "未知".
    const Case cases[] = {
        {{{"trade_no", "A0"}, {"total_amount", 1}, {"created_at", 0}}, "待支付", QColor(0xFF9800), "¥0.01", true},
        {{{"trade_no", "A1"}, {"status", 1}, {"total_amount", 100000}}, "开通中", QColor(0x2196F3), "¥1000.00", false},
        {{{"trade_no", "A2"}, {"status", 2}}, "已取消", QColor(0x9E9E9E), "¥0", false},
        {{{"trade_no", "A3"}, {"status", 3}, {"total_amount", 1500}}, "已完成", VemraTheme::primary(), "¥15.00", false},
        {{{"trade_no", "A4"}, {"status", 4}}, "已折抵", QColor(0x9C27B0), "¥0", false},
        {{{"trade_no", "A5"}, {"status", 5}}, "未知", QColor(0x9E9E9E), "¥0", false},
        {{{"trade_no", "A6"}, {"status", -1}}, "未知", QColor(0x9E9E9E), "¥0", false},
    };
    setOrders({cases[0].order, cases[1].order, cases[2].order, cases[3].order, cases[4].order, cases[5].order,
               cases[6].order});
    OrderRecordsScreen screen;
    // Attached before the load so that it sees the rows arrive; in this mode a wrong model signal
    // aborts the run.
    QAbstractItemModelTester tester(screen.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    awaitTask(screen.load());
    ASSERT_TRUE(screen.showList());
    ASSERT_EQ(screen.rows()->count(), 7);
    // The rows are expected in the order in which the cases were set.
    for (int i = 0; i < 7; ++i) {
        const Case& c = cases[i];
        const QVariantMap row = screen.rows()->rows().at(i);
        EXPECT_EQ(row.value("tradeNo").toString().toStdString(), c.order["trade_no"].get<std::string>());
        EXPECT_EQ(row.value("statusText"), QString::fromUtf8(c.status)) << i;
        EXPECT_EQ(row.value("statusColor").value<QColor>(), c.colour) << i;
        EXPECT_EQ(row.value("amountText"), QString::fromUtf8(c.amount)) << i;
        EXPECT_EQ(row.value("unpaid").toBool(), c.unpaid) << i;
    }
    // Created at 0: the epoch's local date; no creation time: no date.
    EXPECT_EQ(screen.rows()->value(0, "dateText"), formatUnixDate(0, false));
    EXPECT_EQ(screen.rows()->value(1, "dateText"), QString());

    screen.openOrder(0);
    QVariantMap properties = sheet();
    EXPECT_TRUE(properties.value("unpaid").toBool());
    EXPECT_TRUE(properties.value("payInApp").toBool());
    EXPECT_EQ(properties.value("createdText"), formatUnixDate(0, true));
    // Closes the sheet without choosing an action. If it stayed open, the next sheet() could
    // return at once with this order's properties.
    answerTop(true);
    // Row 5 is A5, which has an unknown status and no creation time, so the sheet must offer no
    // payment and leave the date empty.
    screen.openOrder(5);
    properties = sheet();
    EXPECT_FALSE(properties.value("unpaid").toBool());
    EXPECT_EQ(properties.value("createdText"), QString());
    // "pay" from a sheet that offered no payment does nothing.
    answerTop(QStringLiteral("pay"));
    // There is no event to wait for when nothing should happen, so a wrongly opened page gets 50
    // ms to show up.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(NavigationService::instance().currentPage(), QString());
}

TEST_F(OrderRecordsTest, ShopSwitchedOffSendsUnpaidOrdersToTheWebsite)
{
    // With the shop off, an unpaid order keeps its sheet, but payInApp turns false.
    editConfig([](AppConfig& config) { config.features.shop.enable = false; });
    setOrders({{{"trade_no", "U1"}, {"total_amount", 800}}});
    ShopPages pages;
    OrderRecordsScreen screen;
    awaitTask(screen.load());
    screen.openOrder(0);
    EXPECT_FALSE(sheet().value("payInApp").toBool());
    answerTop(QStringLiteral("pay"));
    spinFor(std::chrono::milliseconds(50));
    // paymentOrders gathers the orders handed to the payment page, so an empty list means that the
    // page was not opened.
    EXPECT_TRUE(pages.paymentOrders.isEmpty());
}

TEST_F(OrderRecordsTest, CancellingAsksFirstAndReloads)
{
    setOrders({{{"trade_no", "C1"}, {"status", 0}, {"total_amount", 800}}});
    OrderRecordsScreen screen;
    awaitTask(screen.load());

    // "返回" sends nothing.
    panel.clearRequests();
    screen.openOrder(0);
    // Called just for its wait; the properties are of no interest here.
    sheet();
    answerTop(QStringLiteral("cancel"));
    // Waits for the title and not for any dialog, because right after the answer the top may still
    // be the sheet, or nothing at all.
    ASSERT_TRUE(waitUntil([] {
        const int top = DialogService::instance().topId();
        return top != 0 && DialogService::instance().request(top).title == QStringLiteral("确认取消");
    }));
    EXPECT_EQ(DialogService::instance().request(DialogService::instance().topId()).message, QStringLiteral("确定要取消此订单吗？"));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("返回")));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/cancel")), 0);

    // Confirmed: the order is cancelled, "订单已取消", and the list reloads.
    screen.openOrder(0);
    sheet();
    answerTop(QStringLiteral("cancel"));
    ASSERT_TRUE(chooseWhenShown(QStringLiteral("取消订单")));
    // The new status text comes from the panel's changed order, so it shows that the list was
    // fetched again.
    ASSERT_TRUE(waitUntil([&] { return screen.rows()->value(0, "statusText") == QStringLiteral("已取消"); }));
    const QList<RecordedRequest> cancels = panel.requestsTo(QStringLiteral("/api/v1/user/order/cancel"));
    // The log was last cleared before the first round, so exactly one request covers both: none
    // after "返回" and one after the confirmation.
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels[0].json(), Json({{"trade_no", "C1"}}));
    EXPECT_TRUE(ToastService::instance().hasShown(QStringLiteral("订单已取消")));

    // Refused: the panel's message, no reload.
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/order/cancel"),
                FakeResponse::json({{"message", "订单不存在或已支付"}}, 400));
    panel.clearRequests();
    ToastService::instance().reset();
    // The trade number is enough here, since the cancel request carries nothing else.
    Order unpaid;
    unpaid.tradeNo = QStringLiteral("C1");
    // Called directly so that its end can be awaited. The task runs at once up to its question,
    // which is answered below; awaiting it first would hang, with nobody to choose.
    QCoro::Task<> cancelling = screen.cancelOrder(unpaid);
    ASSERT_TRUE(chooseWhenShown(QStringLiteral("取消订单")));
    awaitTask(std::move(cancelling));
    EXPECT_EQ(toasts(), QStringList({"订单不存在或已支付"}));
    // Gives a reload that should not happen the time to reach the panel before the count is read.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/fetch")), 0);
}

TEST_F(OrderRecordsTest, PayingFromTheSheetReloadsOnlyWhenPaid)
{
    setOrders({{{"trade_no", "P1"}, {"plan_id", 1}, {"total_amount", 1500}, {"created_at", 1700000000}}});
    ShopPages pages;
    // Puts the records page on the stack, so that the payment page lies above it and returns to
    // it.
    pages.open(QStringLiteral("/order-records"));
    OrderRecordsScreen screen;
    awaitTask(screen.load());

    panel.clearRequests();
    screen.openOrder(0);
    sheet();
    answerTop(QStringLiteral("pay"));
    // The payment page closes with false, meaning not paid: no fetch and no toast may follow.
    ASSERT_TRUE(pages.answerPayment(false));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/fetch")), 0);
    EXPECT_TRUE(toasts().isEmpty());
    ASSERT_EQ(pages.paymentOrders.size(), 1);
    // The payment page gets the order as a map with the panel's own key names. The order was set
    // without a status, and the map carries the filled-in 0.
    EXPECT_EQ(pages.paymentOrders[0],
              QVariantMap({{"trade_no", "P1"}, {"plan_id", 1}, {"total_amount", 1500}, {"status", 0},
                           {"created_at", 1700000000}}));

    screen.openOrder(0);
    sheet();
    answerTop(QStringLiteral("pay"));
    ASSERT_TRUE(pages.answerPayment(true));
    // The log has not been cleared since before the unpaid round, so a count of one is this reload
    // alone.
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(QStringLiteral("/api/v1/user/order/fetch")) == 1; }));
    EXPECT_EQ(toasts(), QStringList({"支付成功"}));
    // The payment page is gone and the records page itself stays open.
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/order-records"}));
}

TEST_F(OrderRecordsTest, LoadFailuresAndAnEmptyList)
{
    setOrders({});
    OrderRecordsScreen screen;
    awaitTask(screen.load());
    EXPECT_FALSE(screen.showList());
    EXPECT_FALSE(screen.hasError());  // empty: no retry button

    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/order/fetch"),
                FakeResponse::json({{"message", "面板错误"}}, 500));
    // The same screen is loaded again, so the error state has to follow the latest load and not
    // the first.
    awaitTask(screen.load());
    EXPECT_TRUE(screen.hasError());
    // The panel's own "面板错误" is not shown; a failed load gives a general network text instead.
    EXPECT_EQ(toasts(), QStringList({"您的网络似乎有点问题，请稍后重试"}));

    // Data that is no list: an empty list, no error.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/order/fetch"), FakeResponse::json({{"data", "x"}}));
    awaitTask(screen.load());
    // This also shows that a successful load clears the error left by the one before.
    EXPECT_FALSE(screen.hasError());
    EXPECT_FALSE(screen.showList());
}

TEST_F(OrderRecordsTest, SspanelPanelsGetTheirOwnRecordsPageInThisOnesPlace)
{
    editConfig([](AppConfig& config) { config.panelType = PanelType::sspanelMetron; });
    ShopPages pages;
    pages.open(QStringLiteral("/order-records"));
    panel.clearRequests();
    {
        OrderRecordsScreen screen;
        screen.start();
        // The page reports loading while it waits to be replaced, so it does not pass for an empty
        // list.
        EXPECT_TRUE(screen.isLoading());
        // The new page takes the place of "/order-records" and is not put on top of it; going back
        // from it therefore leads to "/main", not to a page that would hand over again.
        ASSERT_TRUE(waitUntil([] { return ShopPages::stack() == QStringList({"/main", "/sspanel-order-records"}); }));
    }
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/order/fetch")), 0);

    // Closed before its first frame: nothing is pushed.
    pages.open(QStringLiteral("/order-records"));
    {
        OrderRecordsScreen screen;
        // The screen is destroyed right after start(), before the event loop runs, so the pending
        // hand-over must end with it.
        screen.start();
    }
    spinFor(std::chrono::milliseconds(50));
    // The first hand-over's page is still there from above, with the newly opened page on top and
    // unreplaced.
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/sspanel-order-records", "/order-records"}));
}

// Runs the three-tab page on the SSPanel set-up of its base class, which must be in place before
// the sign-in.
class SspanelRecordsTest : public SspanelPanelTest {
protected:
    void SetUp() override
    {
        SspanelPanelTest::SetUp();
        signInDemo();
    }
    static bool loaded(SSPanelOrderRecordsScreen& screen)
    {
        // Each tab has its own loading flag, and all three must have ended before rows are read.
        // This says nothing about success, which hasFailed tells per tab.
        return waitUntil([&] { return !screen.isLoading(0) && !screen.isLoading(1) && !screen.isLoading(2); });
    }
};

TEST_F(SspanelRecordsTest, ThreeTabsWithTheirCards)
{
    // The three plans differ in what they leave out: a full record with a numeric price, one with
    // its price as a string, and one with nothing but a name, which has to fall back to defaults.
    panel.route(QStringLiteral("GET"), QStringLiteral("/user/ajax_data/table/shop"),
                FakeResponse::json({{"data", Json::array({
                    Json{{"id", 3}, {"shopname", "标准月付"}, {"price", 10}, {"datetime", "2026-12-01 10:00:00"},
                         {"renew", "不自动续费"}, {"auto_reset", "不自动重置"}, {"usedd", 1}},
                    Json{{"shopname", "旧套餐"}, {"price", "10.00"}, {"usedd", 2}},
                    Json{{"shopname", "无价"}}})}}));
    // This list lies one level deeper, under codes and data. The records lack a time, an amount or
    // both in turn, to cover the defaults.
    panel.route(QStringLiteral("POST"), QStringLiteral("/getChargeLog"),
                FakeResponse::json({{"ret", 1}, {"codes", {{"data", Json::array({
                    Json{{"number", 10}, {"usedatetime", "2026-12-02"}, {"type", 2}},
                    Json{{"number", 12.5}, {"type", 5}}, Json{{"type", 0}}, Json{{"number", 100}, {"type", 4}}})}}}}));
    panel.route(QStringLiteral("GET"), QStringLiteral("/user/ajax_data/table/paylist"),
                FakeResponse::json({{"data", Json::array({
                    Json{{"id", 9}, {"tradeno", "T9"}, {"status", "已支付"}, {"price", 5}, {"datetime", "2026-12-03"}},
                    Json{{"status", "支付成功"}}, Json{{"status", ""}}})}}));
    SSPanelOrderRecordsScreen screen;
    screen.start();
    ASSERT_TRUE(loaded(screen));
    // One request shows that start() loads the plan list once, without a repeat for the tab that
    // is shown first.
    EXPECT_EQ(panel.countTo(QStringLiteral("/user/ajax_data/table/shop")), 1);

    // Bought plans: badge by usedd, the price as the panel wrote it.
    RowListModel* plans = screen.rows(0);
    ASSERT_EQ(plans->count(), 3);
    // A usedd of 1 is active; 2 and a missing field both count as expired.
    EXPECT_EQ(plans->value(0, "badge"), QStringLiteral("生效中"));
    EXPECT_EQ(plans->value(1, "badge"), QStringLiteral("已失效"));
    EXPECT_EQ(plans->value(2, "badge"), QStringLiteral("已失效"));
    // Reads a card's detail lines by position, so the index depends on the order in which the
    // screen builds them: for plans, 1 is the price and 2 the renewal. An index past the end fails
    // an assertion in at().
    const auto detailValue = [](RowListModel* model, int row, int index) {
        return model->value(row, "details").toList().at(index).toMap().value("value").toString();
    };
    // The price is not brought to a fixed number of decimals: the number 10 gives "¥10", the
    // string "10.00" keeps its zeros, and no price gives "¥0".
    EXPECT_EQ(detailValue(plans, 0, 1), QStringLiteral("¥10"));
    EXPECT_EQ(detailValue(plans, 1, 1), QStringLiteral("¥10.00"));
    EXPECT_EQ(detailValue(plans, 2, 1), QStringLiteral("¥0"));
    EXPECT_EQ(detailValue(plans, 0, 2), QStringLiteral("不自动续费"));

    // Recharges: the type label and the amount with one decimal at least.
    RowListModel* recharges = screen.rows(1);
    ASSERT_EQ(recharges->count(), 4);
    const QStringList titles = {recharges->value(0, "title").toString(), recharges->value(1, "title").toString(),
                                recharges->value(2, "title").toString(), recharges->value(3, "title").toString()};
    // Type 2 is 支付宝 and type 4 is 返利; 5 and 0 have no label of their own and fall to 其他.
    EXPECT_EQ(titles, QStringList({"支付宝", "其他", "其他", "返利"}));
    EXPECT_EQ(recharges->value(0, "amount"), QStringLiteral("+¥10.0"));
    EXPECT_EQ(recharges->value(1, "amount"), QStringLiteral("+¥12.5"));
    EXPECT_EQ(recharges->value(2, "amount"), QStringLiteral("+¥0.0"));
    EXPECT_EQ(recharges->value(3, "amount"), QStringLiteral("+¥100.0"));
    // This record came without usedatetime, so its first detail stays empty.
    EXPECT_EQ(detailValue(recharges, 1, 0), QString());

    // Payments: paid in the primary colour, anything else orange; "未知" for an empty status.
    RowListModel* payments = screen.rows(2);
    ASSERT_EQ(payments->count(), 3);
    EXPECT_EQ(payments->value(0, "title"), QStringLiteral("订单 #9"));
    EXPECT_EQ(payments->value(0, "badgeColor").value<QColor>(), VemraTheme::primary());
    // A record without an id is numbered 0.
    EXPECT_EQ(payments->value(1, "title"), QStringLiteral("订单 #0"));
    // "支付成功" also reads as paid, but the colour depends on the status being "已支付", so it stays
    // orange.
    EXPECT_EQ(payments->value(1, "badgeColor").value<QColor>(), QColor(0xFF9800));
    EXPECT_EQ(payments->value(2, "badge"), QStringLiteral("未知"));

    // Switching tabs sends nothing.
    panel.clearRequests();
    screen.selectTab(2);
    // The text follows the selected tab even while that tab has rows to show.
    EXPECT_EQ(screen.emptyText(), QStringLiteral("暂无支付记录"));
    EXPECT_TRUE(screen.showList());
    screen.selectTab(0);
    // Choosing the tab that is already open must not reload it either.
    screen.selectTab(0);
    EXPECT_TRUE(panel.requests().isEmpty());
}

TEST_F(SspanelRecordsTest, OneFailingTabLeavesTheOthers)
{
    // A login page in place of JSON arrives as a normal reply, yet it has to count as a failure of
    // this tab.
    panel.route(QStringLiteral("POST"), QStringLiteral("/getChargeLog"),
                FakeResponse::text("<html><body>login</body></html>", "text/html"));
    panel.route(QStringLiteral("GET"), QStringLiteral("/user/ajax_data/table/paylist"), FakeResponse::json(Json::object()));
    panel.route(QStringLiteral("GET"), QStringLiteral("/user/ajax_data/table/shop"),
                FakeResponse::json({{"data", Json::array({Json{{"shopname", "A"}, {"usedd", "1"}}})}}));
    SSPanelOrderRecordsScreen screen;
    screen.start();
    ASSERT_TRUE(loaded(screen));
    EXPECT_TRUE(screen.hasFailed(0));  // a record field of the wrong type fails the whole list
    EXPECT_TRUE(screen.hasFailed(1));
    EXPECT_FALSE(screen.hasFailed(2));  // no data list: an empty, successful list
    screen.selectTab(1);
    // A failed tab and a truly empty one look alike through showList and emptyText; hasFailed is
    // what separates them.
    EXPECT_FALSE(screen.showList());
    EXPECT_EQ(screen.emptyText(), QStringLiteral("暂无充值记录"));
    screen.selectTab(2);
    EXPECT_FALSE(screen.showList());
    EXPECT_EQ(screen.emptyText(), QStringLiteral("暂无支付记录"));
}

TEST(SspanelRecordTexts, ChargeAmountKeepsOneDecimalAtLeast)
{
    // Whole numbers gain ".0", so 10 gives "10.0" and -3 gives "-3.0". Existing decimals stay as
    // they are: 99.99 is not cut to one place, and 0.1 must not show the digits of its inexact
    // binary value.
    const std::pair<double, const char*> cases[] = {{10, "10.0"}, {12.5, "12.5"}, {0, "0.0"}, {0.1, "0.1"},
                                                    {99.99, "99.99"}, {-3, "-3.0"}};
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(SSPanelOrderRecordsScreen::chargeAmountText(amount), QString::fromUtf8(text)) << amount;
}

}  // namespace shop_order_records_test
}  // namespace app::test
