// The coupon page: the coupon texts and prices, the sections and details against the fake panel,
// buying with a coupon through the payment page, and the shop's coupon chip.

#include "screens_test_support.h"
#include "shop_pages_test_support.h"

#include "screens/shop/coupon_chip.h"
#include "screens/shop/coupon_rules.h"
#include "screens/shop/coupon_screen.h"
#include "ui/back_press.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

namespace app::test {
namespace shop_coupon_test {

using Json = nlohmann::ordered_json;
namespace rules = coupon_rules;

// Covers coupons from the bare rules up to a purchase. The rule tests pass both coupon and moment
// as arguments, so limits can be checked to the second; couponOf fills in only type, value and
// time window. The page tests sign in, give the fake panel a coupon list, load the screen and read
// its rows, the toasts and the recorded requests. Purchases run through ShopPages, which holds the
// page stack and answers for the payment page. Throughout, an end of 0 means that no end was
// given, and such a coupon counts as expired.
Coupon couponOf(qint64 type, qint64 value, qint64 startedAt = 0, qint64 endedAt = 0)
{
    Coupon coupon;
    coupon.type = type;
    coupon.value = value;
    coupon.startedAt = startedAt;
    coupon.endedAt = endedAt;
    return coupon;
}

TEST(CouponRules, ExpiryTextCountsDownToTheEnd)
{
    const qint64 base = 1'800'000'000;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(base);
    const qint64 day = 86400;
    const qint64 hour = 3600;
    // Offsets are seconds from `now` to the end. The text uses the largest whole unit and rounds
    // down: 23 hours 59 minutes reads as 23 hours, and 2 days 23 hours as 2 days. From exactly 3
    // days on the clock sign disappears.
    const std::pair<qint64, const char*> cases[] = {
        {0, "⏰ 0 分钟后到期"},  // ends this very second: not expired yet
        {-1, "已过期"},
        {59 * 60, "⏰ 59 分钟后到期"},
        {hour, "⏰ 1 小时后到期"},
        {23 * hour + 59 * 60, "⏰ 23 小时后到期"},
        {day, "⏰ 1 天后到期"},
        {2 * day + 23 * hour, "⏰ 2 天后到期"},
        {3 * day, "3 天后到期"},
        {30 * day + 23 * hour, "30 天后到期"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(rules::expiryText(couponOf(1, 0, 0, base + offset), now), QString::fromUtf8(text)) << offset;

    // Day counts still apply at 30 days and 23 hours; at 31 days the text becomes a date. The
    // expected date is built in local time, so the test does not depend on the machine's time
    // zone.
    const qint64 end = base + 31 * day;
    EXPECT_EQ(rules::expiryText(couponOf(1, 0, 0, end), now),
              QDateTime::fromSecsSinceEpoch(end).date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 到期"));
    // Without an end the coupon has ended.
    EXPECT_EQ(rules::expiryText(couponOf(1, 0), now), QStringLiteral("已过期"));
    // Half a second past the full second: exactly three days less that half second is two days.
    EXPECT_EQ(rules::expiryText(couponOf(1, 0, 0, base + 3 * day), now.addMSecs(500)), QStringLiteral("⏰ 2 天后到期"));
}

TEST(CouponRules, AvailabilityAndExpiringSoon)
{
    const qint64 base = 1'800'000'000;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(base);
    struct Case {
        qint64 startedAt, endedAt;
        bool expired, notStarted, available, soon;
    };
    // Both ends of the window are inclusive: a coupon ending or starting at this very second is
    // available. "Soon" means more than zero and at most 259200 seconds left, which is 3 times
    // 86400. It looks only at the end, so the coupon that has not started yet is also "soon"
    // although it can't be used.
    const Case cases[] = {
        {0, 0, true, false, false, false},                     // no end
        {0, base, false, false, true, false},                  // ends now
        {base, base + 10, false, false, true, true},           // starts now
        {base + 1, base + 100, false, true, false, true},      // not yet
        {0, base + 259200, false, false, true, true},          // three days left
        {0, base + 259201, false, false, true, false},
        {0, base - 1, true, false, false, false},
    };
    for (const Case& c : cases) {
        const Coupon coupon = couponOf(1, 0, c.startedAt, c.endedAt);
        EXPECT_EQ(rules::isExpired(coupon, now), c.expired) << c.startedAt << " " << c.endedAt;
        EXPECT_EQ(rules::isNotStarted(coupon, now), c.notStarted) << c.startedAt << " " << c.endedAt;
        EXPECT_EQ(rules::isAvailable(coupon, now), c.available) << c.startedAt << " " << c.endedAt;
        EXPECT_EQ(rules::isExpiringSoon(coupon, now), c.soon) << c.startedAt << " " << c.endedAt;
    }
}

TEST(CouponRules, ValueTextsAndDiscountedPrices)
{
    struct Case {
        qint64 type, value;
        const char* badge;
        const char* valueText;
        qint64 price, discounted;
    };
    // Type 1 takes an amount in cents off the price, never below 0. Its label is rounded to whole
    // yuan, so 550 shows as ¥6 and 549 as ¥5, but the price uses the exact amount: 1500 - 550 =
    // 950. Type 2 takes a percentage off: 15 leaves 85 percent, written as 8.5折, and 1000 becomes
    // 850. Results are rounded to the nearest cent.
    const Case cases[] = {
        {1, 500, "立减", "¥5", 1500, 1000},
        {1, 550, "立减", "¥6", 1500, 950},
        {1, 549, "立减", "¥5", 1500, 951},
        {1, 2000, "立减", "¥20", 1500, 0},  // worth more than the price
        {2, 15, "限时", "8.5折", 1000, 850},
        {2, 15, "限时", "8.5折", 50, 43},  // 42.5 rounds up
        {2, 10, "限时", "9.0折", 999, 899},  // 899.1
        {3, 700, "", "", 1500, 1500},        // another type changes nothing
    };
    for (const Case& c : cases) {
        const Coupon coupon = couponOf(c.type, c.value);
        EXPECT_EQ(rules::typeBadge(coupon), QString::fromUtf8(c.badge)) << c.type << " " << c.value;
        EXPECT_EQ(rules::valueText(coupon), QString::fromUtf8(c.valueText)) << c.type << " " << c.value;
        EXPECT_EQ(rules::discountedPrice(coupon, c.price), c.discounted) << c.type << " " << c.value << " " << c.price;
    }
    // Prices keep both decimals, unlike the rounded amount in a coupon's label.
    EXPECT_EQ(rules::yuan(43), QStringLiteral("¥0.43"));
    EXPECT_EQ(rules::periodLabel(QStringLiteral("half_year_price")), QStringLiteral("半年付"));
    // A period without a known label is shown under its raw key, so a new kind of period still has
    // a text.
    EXPECT_EQ(rules::periodLabel(QStringLiteral("weekly_price")), QStringLiteral("weekly_price"));
}

class CouponScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signInDemo();
        // Coupon times are offsets from this one reading of the real clock. No window in these
        // tests opens or closes within the hour after it, so a slow run doesn't change a coupon's
        // state.
        now = QDateTime::currentSecsSinceEpoch();
    }

    // Builds a coupon in the panel's JSON form, with times in seconds and without limits. A null
    // plan or period limit means that the coupon applies to all of them; tests that need limits
    // overwrite these two fields.
    Json coupon(qint64 id, const char* code, qint64 type, qint64 value, qint64 startedAt, qint64 endedAt) const
    {
        return Json{{"id", id}, {"code", code}, {"name", std::string("券 ") + code}, {"type", type}, {"value", value},
                    {"limit_plan_ids", nullptr}, {"limit_period", nullptr}, {"started_at", startedAt},
                    {"ended_at", endedAt}};
    }

    // Headers share the model with the coupons, so the kind is compared as well as the id. A
    // coupon that has no row gives an empty map.
    static QVariantMap row(CouponScreen& screen, qint64 couponId)
    {
        for (const QVariantMap& r : screen.rows()->rows()) {
            if (r.value(QStringLiteral("couponId")).toLongLong() == couponId && r.value(QStringLiteral("kind")) == "coupon")
                return r;
        }
        return {};
    }

    qint64 now = 0;
};

TEST_F(CouponScreenTest, SectionsKeepThePanelsOrderAndLeaveOutCouponsNotStarted)
{
    // A ends in 40 days and B in one hour, yet A stays first: the rows are not sorted by urgency.
    // NOEND lands among the expired ones because its end is 0, and LATER appears in neither
    // section.
    panel.coupons = Json::array({coupon(1, "OLD", 1, 500, now - 900000, now - 10),
                                 coupon(2, "A", 1, 500, now - 100, now + 40 * 86400),
                                 coupon(3, "LATER", 1, 500, now + 3600, now + 7200),
                                 coupon(4, "NOEND", 2, 20, now - 100, 0),
                                 coupon(5, "B", 2, 15, now - 100, now + 3600)});
    CouponScreen screen;
    // Checks every change of the model for consistency and aborts on the first violation, so the
    // loads below also test the row signals.
    QAbstractItemModelTester tester(screen.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The page counts as loading from its construction, before load() is called, so it doesn't
    // begin with the empty card.
    EXPECT_TRUE(screen.isLoading());
    awaitTask(screen.load());
    ASSERT_FALSE(screen.isLoading());
    EXPECT_TRUE(screen.showList());
    EXPECT_FALSE(screen.showEmptyCard());
    QStringList order;
    // Flattens the model to one line of text per row, with headers as title and count, so sections
    // and order are compared in one go.
    for (const QVariantMap& r : screen.rows()->rows())
        order << (r.value("kind") == "header" ? r.value("title").toString() + "(" + r.value("count").toString() + ")"
                                               : r.value("code").toString());
    EXPECT_EQ(order, QStringList({"可用优惠券(2)", "A", "B", "已过期(2)", "OLD", "NOEND"}));
    EXPECT_EQ(row(screen, 4).value("expiryText"), QStringLiteral("已过期"));
    EXPECT_TRUE(row(screen, 5).value("expiringSoon").toBool());
    EXPECT_EQ(row(screen, 5).value("valueText"), QStringLiteral("8.5折"));

    // Only coupons not started yet: a list without sections and without the empty card.
    panel.coupons = Json::array({coupon(3, "LATER", 1, 500, now + 3600, now + 7200)});
    awaitTask(screen.load());
    EXPECT_TRUE(screen.showList());
    EXPECT_FALSE(screen.showEmptyCard());
    // The panel did send a coupon, so the page isn't treated as empty even though no row is left
    // to show.
    EXPECT_EQ(screen.rows()->count(), 0);
}

TEST_F(CouponScreenTest, OpenCouponListsItsPlansAndPeriodsWithTheDiscount)
{
    Json limited = coupon(7, "YEAR", 2, 15, now - 100, now + 30 * 86400);
    // Plan 99 doesn't exist and "weekly" has no label. The year stands before the month to show
    // which order each part keeps: the chips follow the coupon, the price list follows the plan.
    limited["limit_plan_ids"] = {1, 99};
    limited["limit_period"] = {"year_price", "month_price", "weekly"};
    Json cash = coupon(8, "CASH", 1, 2000, now - 100, now + 30 * 86400);
    Json other = coupon(9, "ODD", 5, 30, now - 100, now + 30 * 86400);
    Json expired = coupon(10, "GONE", 1, 100, now - 900, now - 10);
    panel.coupons = Json::array({limited, cash, other, expired});
    CouponScreen screen;
    awaitTask(screen.load());

    screen.toggleCoupon(7);
    QVariantMap open = row(screen, 7);
    ASSERT_TRUE(open.value("open").toBool());
    EXPECT_EQ(open.value("periodChips").toStringList(), QStringList({"年付", "月付", "weekly"}));
    EXPECT_EQ(open.value("plansLabel"), QStringLiteral("适用套餐"));  // plan 99 is not listed
    const QVariantList blocks = open.value("planBlocks").toList();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].toMap().value("name"), QStringLiteral("轻量套餐"));
    const QVariantList periods = blocks[0].toMap().value("periods").toList();
    // "weekly" has a chip but no price in the plan, so it adds no line here.
    ASSERT_EQ(periods.size(), 2);  // month and year, in the plan's order
    EXPECT_EQ(periods[0].toMap().value("label"), QStringLiteral("月付"));
    // 15 percent off 15.00 leaves 12.75 and saves 2.25. In the same way 127.50 below is 85 percent
    // of a yearly 150.00.
    EXPECT_EQ(periods[0].toMap().value("price"), QStringLiteral("¥12.75"));
    EXPECT_EQ(periods[0].toMap().value("fullPrice"), QStringLiteral("¥15.00"));
    EXPECT_EQ(periods[0].toMap().value("saving"), QStringLiteral("省¥2.25"));
    EXPECT_EQ(periods[1].toMap().value("price"), QStringLiteral("¥127.50"));

    // One card open at a time; an amount larger than the price gives ¥0.00 and saves the whole price.
    screen.toggleCoupon(8);
    EXPECT_FALSE(row(screen, 7).value("open").toBool());
    open = row(screen, 8);
    EXPECT_EQ(open.value("plansLabel"), QStringLiteral("适用全部套餐"));
    const QVariantMap month = open.value("planBlocks").toList()[0].toMap().value("periods").toList()[0].toMap();
    EXPECT_EQ(month.value("price"), QStringLiteral("¥0.00"));
    // The coupon is worth 20.00, but the saving is limited to the 15.00 that the month costs.
    EXPECT_EQ(month.value("saving"), QStringLiteral("省¥15.00"));

    // Another type: full prices, no saving.
    screen.toggleCoupon(9);
    const QVariantMap odd = row(screen, 9).value("planBlocks").toList()[0].toMap().value("periods").toList()[0].toMap();
    EXPECT_EQ(odd.value("price"), QStringLiteral("¥15.00"));
    EXPECT_FALSE(odd.value("hasSaving").toBool());
    EXPECT_EQ(row(screen, 9).value("typeBadge"), QString());

    // An expired card does not open; the open one stays open across a reload; a second tap closes it.
    screen.toggleCoupon(10);
    // The tap on the expired card is ignored altogether: it doesn't close the card that is open.
    EXPECT_EQ(screen.openCouponId(), 9);
    awaitTask(screen.load());
    // The open card is remembered by coupon id, so it is found again after the reload has rebuilt
    // the rows.
    EXPECT_TRUE(row(screen, 9).value("open").toBool());
    screen.toggleCoupon(9);
    EXPECT_FALSE(screen.openCouponId().has_value());

    // The code copies also from an expired card.
    screen.copyCode(QStringLiteral("GONE"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("GONE"));
    EXPECT_TRUE(ToastService::instance().hasShown(QStringLiteral("优惠码已复制")));
}

TEST_F(CouponScreenTest, FailuresOfTheTwoLists)
{
    panel.coupons = Json::array({coupon(2, "A", 1, 500, now - 100, now + 86400 * 40)});
    // Plans missing: silent, the coupons stay and an open one applies to "all" (none) plans.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/plan/fetch"), FakeResponse::withStatus(500));
    CouponScreen screen;
    awaitTask(screen.load());
    EXPECT_TRUE(screen.showList());
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(',').toStdString();
    screen.toggleCoupon(2);
    EXPECT_EQ(row(screen, 2).value("plansLabel"), QStringLiteral("适用全部套餐"));
    EXPECT_TRUE(row(screen, 2).value("planBlocks").toList().isEmpty());

    // Coupons missing: the toast (never the panel's text) and the card with "点击重试".
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/coupon/fetch"),
                FakeResponse::json({{"message", "面板内部错误"}}, 500));
    awaitTask(screen.load());
    EXPECT_TRUE(screen.hasError());
    EXPECT_TRUE(screen.showEmptyCard());
    EXPECT_FALSE(screen.showList());
    // The plans route still answers 500, so both requests fail in this load. There is one toast
    // all the same, because only the coupons' failure is reported.
    EXPECT_EQ(toasts(), QStringList({"您的网络似乎有点问题，请稍后重试"}));
}

TEST_F(CouponScreenTest, BuyingWithACouponPaysOnThePaymentPageAndClosesWithTrue)
{
    panel.coupons = Json::array({coupon(2, "WELCOME", 1, 500, now - 100, now + 86400 * 40)});
    ShopPages pages;
    // Puts the coupon page above "/main", so that closing it later has a page to return to and a
    // result to deliver.
    pages.open(QStringLiteral("/coupons"));
    CouponScreen screen;
    awaitTask(screen.load());

    // Left without paying: the page stays as it was, nothing reloads.
    panel.clearRequests();
    screen.startUseCoupon(1, QStringLiteral("month_price"), QStringLiteral("WELCOME"));
    ASSERT_TRUE(pages.answerPayment(false));
    // Gives an unwanted reload time to reach the panel; without the wait the count of zero below
    // would prove little.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/coupons"}));
    EXPECT_FALSE(pages.result->has_value());
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/coupon/fetch")), 0);
    const QList<RecordedRequest> saves = panel.requestsTo(QStringLiteral("/api/v1/user/order/save"));
    ASSERT_EQ(saves.size(), 1);
    // Compares the whole body, so an additional field in the order would fail too.
    EXPECT_EQ(saves[0].json(), Json({{"plan_id", 1}, {"period", "month_price"}, {"coupon_code", "WELCOME"}}));
    // The panel answers the order's trade number alone; the payment page loads the rest.
    ASSERT_EQ(pages.paymentOrders.size(), 1);
    const std::string tradeNo = pages.paymentOrders[0].value("trade_no").toString().toStdString();
    ASSERT_TRUE(panel.orders.contains(tradeNo));
    // The demo's balance (2050) covers the 1000 due: the panel took it when it made the order.
    EXPECT_EQ(panel.orders[tradeNo]["total_amount"], 0);
    // The month costs 1500 and the coupon takes off 500, which leaves the 1000 taken from the
    // balance.
    EXPECT_EQ(panel.orders[tradeNo]["balance_amount"], 1000);
    EXPECT_EQ(toasts(), QStringList({"创建订单中..."}));
    panel.orders[tradeNo]["status"] = 2;  // the panel takes one open order at a time

    // Paid: "支付成功" and the page closes with true. While the panel makes the order the page waits
    // modally: a back press is taken by the wait.
    const QString save = QStringLiteral("/api/v1/user/order/save");
    // Must come before the purchase starts. With the answer held back, the waiting state lasts
    // long enough to be examined.
    panel.holdAnswers(save);
    screen.startUseCoupon(1, QStringLiteral("year_price"), QStringLiteral("WELCOME"));
    ASSERT_TRUE(waitUntil([&] { return panel.heldAnswers(save) == 1; }));
    EXPECT_TRUE(screen.orderWait()->active());
    // True means that the press was consumed. The coupon page therefore can't be closed while its
    // order is still being made.
    EXPECT_TRUE(BackPressRouter::instance().press());
    EXPECT_EQ(ToastService::instance().text(), QStringLiteral("创建订单中..."));
    panel.releaseAnswers(save);
    ASSERT_TRUE(pages.answerPayment(true));
    EXPECT_FALSE(screen.orderWait()->active());
    ASSERT_TRUE(waitUntil([&] { return pages.result->has_value(); }));
    // `result` points to an optional, hence the two dereferences: the first reaches the optional,
    // the second the value the page closed with.
    EXPECT_EQ(**pages.result, QVariant(true));
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main"}));
    EXPECT_EQ(ToastService::instance().history().last().kind, ToastService::Success);
    EXPECT_EQ(ToastService::instance().history().last().text, QStringLiteral("支付成功"));
    // The loading toast has no place after the purchase; success must have replaced it.
    EXPECT_FALSE(ToastService::instance().visible() && ToastService::instance().kind() == ToastService::Loading);
}

TEST_F(CouponScreenTest, OrderRefusedShowsThePanelsMessageAndNoPaymentPage)
{
    ShopPages pages;
    pages.open(QStringLiteral("/coupons"));
    CouponScreen screen;
    awaitTask(screen.load());
    // Calls the purchase directly to await its end; only the plan's id is filled in. The panel
    // doesn't sell this plan for two years, so it refuses the order.
    awaitTask(screen.useCoupon(Plan{.id = 1}, QStringLiteral("two_year_price"), QString()));
    EXPECT_EQ(toasts(), QStringList({"创建订单中...", "该订阅周期无法进行购买，请选择其他周期"}));
    EXPECT_FALSE(ToastService::instance().kind() == ToastService::Loading && ToastService::instance().visible());
    EXPECT_TRUE(pages.paymentOrders.isEmpty());
    // No coupon code goes into the order when there is none.
    EXPECT_FALSE(panel.requestsTo(QStringLiteral("/api/v1/user/order/save"))[0].json().contains("coupon_code"));

    ToastService::instance().reset();
    // This failure carries no message, so the page has to supply a text of its own. The test fixes
    // only that there is one, after the loading toast.
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/order/save"), FakeResponse::json(Json::object(), 500));
    awaitTask(screen.useCoupon(Plan{.id = 1}, QStringLiteral("month_price"), QString()));
    EXPECT_EQ(toasts().size(), 2);
    EXPECT_FALSE(toasts().last().isEmpty());
}

TEST_F(CouponScreenTest, ClosedPageShowsNothingAfterTheReply)
{
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/coupon/fetch"), [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::json({{"message", "x"}}, 500);
        // The reply takes 200 ms. The page is destroyed after about 50, with the request under
        // way, and the 400 ms that follow leave time for the reply to find no page.
        response.delayMs = 200;
        return response;
    });
    auto screen = std::make_unique<CouponScreen>();
    screen->reload();
    spinFor(std::chrono::milliseconds(50));
    screen.reset();
    spinFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(toasts().isEmpty());
}

class CouponChipTest : public CouponScreenTest {};

TEST_F(CouponChipTest, RedDotFollowsValidCouponsUntilTapped)
{
    // One coupon has ended and the other hasn't started, so having coupons isn't enough for the
    // dot: one must be usable now.
    panel.coupons = Json::array({coupon(1, "OLD", 1, 500, now - 900, now - 10),
                                 coupon(2, "LATER", 1, 500, now + 3600, now + 7200)});
    ShopPages pages;
    CouponChip chip;
    EXPECT_TRUE(chip.isVisible());
    awaitTask(chip.checkCoupons());
    EXPECT_FALSE(chip.hasNewCoupons());

    panel.coupons.push_back(coupon(3, "NOW", 1, 500, now - 10, now + 7200));
    awaitTask(chip.checkCoupons());
    EXPECT_TRUE(chip.hasNewCoupons());

    // A failed check leaves the dot as it was.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/coupon/fetch"), FakeResponse::withStatus(500));
    awaitTask(chip.checkCoupons());
    EXPECT_TRUE(chip.hasNewCoupons());

    chip.open();
    // The coupon route still fails at this point, so it is the tap that clears the dot, not a
    // newer check.
    EXPECT_FALSE(chip.hasNewCoupons());
    EXPECT_EQ(ShopPages::stack(), QStringList({"/main", "/coupons"}));
}

TEST_F(CouponChipTest, PanelsWithoutTheCouponListHaveNoChipAndAskNothing)
{
    usePanel(PanelType::v2boardRuel);
    // The fixture signed in on the previous kind of panel, so the session is set up again for this
    // one. The requests are cleared afterwards to count only what the chip sends.
    signInDemo();
    CouponChip chip;
    EXPECT_FALSE(chip.isVisible());
    panel.clearRequests();
    awaitTask(chip.checkCoupons());
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/coupon/fetch")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[ShopScreen] 优惠券列表功能未启用")));
}

}  // namespace shop_coupon_test
}  // namespace app::test
