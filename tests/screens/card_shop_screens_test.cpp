// The card-shop pages against a card shop on loopback: the list by category, the commodity detail
// with its order road (captcha, session cookie, payment page or card secret), and the order query
// with the delivery of a paid order's card secret.

#include "screens_test_support.h"

#include "panel/faka_support.h"
#include "platform/url_launcher.h"
#include "screens/shop/card_order_query_screen.h"
#include "screens/shop/card_shop_screen.h"
#include "screens/shop/card_shop_text.h"
#include "ui/rich_text_limit.h"
#include "screens/shop/commodity_detail.h"
#include "state/user_provider.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace app::test {
namespace card_shop_screens_test {

using Json = nlohmann::ordered_json;
// Runs the card-shop page objects against a fake shop that answers over HTTP on loopback, and
// checks both what the pages show and what the shop received. A test awaits a page's task when it
// needs the settled result, and uses the calls that return at once, with polling, when replies
// must overlap. shop.route replaces the answer of one endpoint until resetRoutes, while changes to
// the shop's data go through its usual answers. Toasts, navigation, the signed-in user and the
// link handler are shared by the whole process, so the fixture resets them around each test.
const QString kTrade = QStringLiteral("/user/api/order/trade");
const QString kQuery = QStringLiteral("/user/api/index/query");
const QString kCommodities = QStringLiteral("/user/api/index/commodity");

// Adds to the shop fixture a recorder in place of the browser and a signed-out user as the
// starting point. Tests that need a contact address call signInAndFetch themselves.
class CardShopTest : public FakaTest {
protected:
    void SetUp() override
    {
        FakaTest::SetUp();
        ToastService::instance().reset();
        NavigationService::instance().reset();
        // Returning true reports that a browser took the address. The function holds this, which
        // is why TearDown removes it before the fixture is destroyed.
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        // A user left by an earlier test would fill in the contact, and the tests that expect
        // nobody signed in would fail.
        awaitTask(UserProvider::instance().logout());
    }

    void TearDown() override
    {
        UrlLauncher::setHandler({});
        awaitTask(UserProvider::instance().logout());
        FakaTest::TearDown();
    }

    // The email fetched here becomes the contact of an order and the keyword of an order query. An
    // ASSERT in a helper ends only the helper, so the calling test goes on after a failure here.
    void signInAndFetch()
    {
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        ASSERT_EQ(UserProvider::instance().email(), FakeV2boardPanel::demoEmail());
    }

    // The texts since the last reset, oldest first, so last() is the newest toast.
    static QStringList toasts()
    {
        QStringList texts;
        for (const ToastService::Record& record : ToastService::instance().history())
            texts << record.text;
        return texts;
    }

    // The detail page after its first frame, loaded, with a captcha.
    void startDetail(CommodityDetail& page, qint64 id)
    {
        // The id has to be set before start(), which loads the commodity it names.
        page.setCommodityId(id);
        page.start();
        // Commodity and captcha load separately, so both flags must fall. A commodity that cannot
        // be loaded must clear them too, or the wait runs out.
        ASSERT_TRUE(waitUntil([&] { return !page.loading() && !page.captchaLoading(); }));
    }

    QStringList opened;
};

TEST_F(CardShopTest, ListShowsCategoriesAndTheSelectedOnesCommodities)
{
    CardShopScreen screen;
    // The testers are attached before the first load, so a wrong row signal while the models fill
    // stops the run at once.
    QAbstractItemModelTester categories(screen.categories(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester commodities(screen.commodities(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(screen.bodyState(), QStringLiteral("spinner"));
    awaitTask(screen.load());
    EXPECT_EQ(screen.bodyState(), QStringLiteral("content"));
    // Two categories of the shop and "全部", which the page puts in front. That extra row makes row
    // 2 the category with id 2 further down.
    ASSERT_EQ(screen.categories()->count(), 3);
    EXPECT_EQ(screen.categories()->value(0, "name").toString(), QStringLiteral("全部"));
    EXPECT_TRUE(screen.categories()->value(0, "selected").toBool());
    // "全部" has no id at the shop and is asked for as category 0.
    EXPECT_EQ(shop.requestsTo(kCommodities).last().query.queryItemValue("categoryId"), QStringLiteral("0"));
    ASSERT_EQ(screen.commodities()->count(), 4);
    // Covers: a path below the shop, none, a full address as it is.
    EXPECT_EQ(screen.commodities()->value(0, "cover").toString(), shop.baseUrl() + QStringLiteral("/assets/cover/11.png"));
    EXPECT_EQ(screen.commodities()->value(1, "cover").toString(), QString());
    EXPECT_EQ(screen.commodities()->value(2, "cover").toString(), QStringLiteral("https://127.0.0.1:1/cover.png"));
    EXPECT_EQ(screen.commodities()->value(0, "priceText").toString(), QStringLiteral("¥9.90"));
    const QStringList badges{"有货", "缺货", "有货", "有货"};  // the last is delivered by hand with none in stock
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(screen.commodities()->value(i, "stockText").toString(), badges.at(i)) << i;

    awaitTask(screen.selectCategory(2));
    EXPECT_EQ(screen.commodities()->count(), 2);
    EXPECT_FALSE(screen.categories()->value(0, "selected").toBool());
    EXPECT_TRUE(screen.categories()->value(2, "selected").toBool());

    // An empty category keeps the column; at most 20 of a big one.
    shop.categories.push_back({{"id", 3}, {"name", "空分类"}});
    shop.categories.push_back({{"id", 4}, {"name", "大分类"}});
    for (int i = 0; i < 25; ++i)
        shop.commodities.push_back({{"id", 100 + i}, {"name", "批量"}, {"price", 1}, {"category_id", 4}, {"card_count", 1}});
    // The page fetched its categories before the two new ones existed, so it loads again before
    // one of them is selected.
    awaitTask(screen.load());
    awaitTask(screen.selectCategory(3));
    EXPECT_EQ(screen.commodities()->count(), 0);
    EXPECT_EQ(screen.bodyState(), QStringLiteral("content"));
    awaitTask(screen.selectCategory(4));
    EXPECT_EQ(screen.commodities()->count(), 20);

    // Opening a commodity and the order query.
    screen.openCommodity(11);
    // Each call puts its page on top of the stack, so the detail page stays below the query page.
    screen.openOrderQuery();
    EXPECT_EQ(NavigationService::instance().pages(), QStringList({"/faka/detail", "/faka/query"}));
}

TEST_F(CardShopTest, ListErrorsShowTheirTextAndRetryKeepsTheCategory)
{
    // The HTTP reply itself succeeds and the refusal is the code in its body; then the shop's own
    // message is shown. The 502 further down has no such body and shows as "HTTP 502".
    shop.route("GET", "/user/api/index/data", FakeResponse::json({{"code", 403}, {"msg", "商城已关闭"}}));
    CardShopScreen screen;
    awaitTask(screen.load());
    EXPECT_EQ(screen.bodyState(), QStringLiteral("error"));
    EXPECT_EQ(screen.errorText(), QStringLiteral("商城已关闭"));
    EXPECT_EQ(screen.categories()->count(), 1);  // "全部" alone

    shop.resetRoutes();
    awaitTask(screen.load());
    EXPECT_EQ(screen.bodyState(), QStringLiteral("content"));
    awaitTask(screen.selectCategory(1));

    shop.route("GET", kCommodities, FakeResponse::withStatus(502));
    // The choice of category 2 stands although its commodities fail to load, so the load() that
    // follows asks for 2 again and not for 0.
    awaitTask(screen.selectCategory(2));
    EXPECT_EQ(screen.errorText(), QStringLiteral("HTTP 502"));
    shop.resetRoutes();
    awaitTask(screen.load());
    EXPECT_FALSE(screen.hasError());
    EXPECT_EQ(shop.requestsTo(kCommodities).last().query.queryItemValue("categoryId"), QStringLiteral("2"));
    EXPECT_EQ(screen.commodities()->count(), 2);
}

TEST_F(CardShopTest, StaleCategoryRepliesAreDropped)
{
    CardShopScreen screen;
    awaitTask(screen.load());
    // Category 1 answers slowly; category 2 is chosen meanwhile and answers first.
    shop.route("GET", kCommodities, [this](const RecordedRequest& request) {
        // The reply for category 1 is held back 300 ms and carries a different name, so the list
        // tells which reply it was filled from.
        if (request.query.queryItemValue("categoryId") == QLatin1String("1")) {
            FakeResponse slow = FakeResponse::json(
                {{"code", 200}, {"data", Json::array({Json{{"id", 13}, {"name", "旧分类的商品"}, {"category_id", 1}}})}});
            slow.delayMs = 300;
            return slow;
        }
        return FakeResponse::json({{"code", 200}, {"data", Json::array({Json{{"id", 11}, {"name", "新分类的商品"}}})}});
    });
    // select() returns without waiting for the reply, so the second choice is made while the first
    // request is still open.
    screen.select(1);
    screen.select(2);
    ASSERT_TRUE(waitUntil([&] { return !screen.loading(); }));
    // 500 ms is well past the 300 ms delay. Without this wait the test would end before the old
    // reply could do harm.
    spinFor(std::chrono::milliseconds(500));  // the slow reply arrives and is dropped
    // One request from load() and one for each choice: the old category was really asked for, and
    // its reply was dropped rather than never sent.
    EXPECT_EQ(shop.countTo(kCommodities), 3);
    EXPECT_EQ(screen.selectedCategoryId(), 2);
    ASSERT_EQ(screen.commodities()->count(), 1);
    EXPECT_EQ(screen.commodities()->value(0, "name").toString(), QStringLiteral("新分类的商品"));
    EXPECT_FALSE(screen.loading());
}

TEST_F(CardShopTest, ADescriptionTooDeepOrTooLongShowsAsCutPlainText)
{
    // 200,000 nested elements around four visible characters: little to show, but a depth that
    // would be costly for anything that recurses or lays out by nesting.
    const std::string deep = [] {
        std::string text;
        for (int i = 0; i < 200000; ++i)
            text += "<div>";
        text += "<b>自动发货</b>";
        for (int i = 0; i < 200000; ++i)
            text += "</div>";
        return text;
    }();
    // start is what the shown text must begin with once the markup is gone. Three of the
    // descriptions have a "<b>" near or at their end, and the deep one has it in the middle, so a
    // tag left in the text would be noticed.
    const struct {
        const char* name;
        std::string description;
        QString start;
    } cases[] = {
        {"deep", deep, QStringLiteral("自动发货")},
        {"long", std::string(3 * 1024 * 1024, 'x') + "<b>", QStringLiteral("xxxx")},
        // Small, but 16 tables deep: laid out as one rich text, seconds per level more.
        {"nested tables", [] {
             std::string text;
             for (int i = 0; i < 16; ++i)
                 text += "<table><tr><td>";
             text += "<b>自动发货</b>";
             for (int i = 0; i < 16; ++i)
                 text += "</table>";
             return text;
         }(),
         QStringLiteral("自动发货")},
        {"16,000 paragraphs", [] {
             std::string text;
             for (int i = 0; i < 16000; ++i)
                 text += "<p>x";
             return text + "<b>";
         }(),
         QStringLiteral("x")},
    };
    signInAndFetch();
    for (const auto& c : cases) {
        // The description is changed in the shop's own data, so it reaches the page by the same
        // request as an ordinary one.
        for (auto& commodity : shop.commodities) {
            if (commodity["id"] == 11)
                commodity["description"] = c.description;
        }
        CommodityDetail page;
        startDetail(page, 11);
        const QString shown = page.description();
        EXPECT_TRUE(shown.startsWith(c.start)) << c.name;
        // U+2026, the ellipsis, must end even the cases whose visible text is just four
        // characters: it marks that the description was cut down, not that the text was long.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << c.name;
        EXPECT_FALSE(shown.contains(QStringLiteral("<b>"))) << c.name;
        EXPECT_LE(shown.size(), 2 * RichTextLimit::kMaxPlainChars) << c.name;
    }
}

TEST_F(CardShopTest, DetailShowsTheCommodityAndItsForm)
{
    signInAndFetch();
    CommodityDetail page;
    QAbstractItemModelTester methods(page.payMethods(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    startDetail(page, 11);
    EXPECT_EQ(page.name(), QStringLiteral("月卡激活码"));
    EXPECT_EQ(page.priceText(), QStringLiteral("¥9.90"));
    EXPECT_EQ(page.stockText(), QStringLiteral("库存 25"));
    EXPECT_TRUE(page.passwordRequired());
    // The contact is filled from the signed-in user, without any typing.
    EXPECT_EQ(page.contact(), FakeV2boardPanel::demoEmail());
    EXPECT_TRUE(page.hasCaptchaImage());
    // The image comes inside the address itself, so showing it needs no further request to the
    // shop.
    EXPECT_TRUE(page.captchaImage().startsWith(QStringLiteral("data:image/png;base64,")));
    // The link of the description is inert text.
    EXPECT_TRUE(page.description().contains(QStringLiteral("<b>自动发货</b>")));
    EXPECT_FALSE(page.description().contains(QStringLiteral("href")));
    EXPECT_TRUE(page.description().contains(QStringLiteral("<u>使用说明</u>")));
    // Payment methods 1, 3, 5: the chips 3 and 5, 3 chosen.
    ASSERT_EQ(page.payMethods()->count(), 2);
    // Method 1 is the shop's own balance, which is not offered here, so the first chip is 3 and is
    // chosen from the start.
    EXPECT_EQ(page.payMethods()->value(0, "payId").toLongLong(), 3);
    EXPECT_TRUE(page.payMethods()->value(0, "selected").toBool());
    page.selectPayMethod(5);
    EXPECT_EQ(page.selectedPayId(), 5);
    page.selectPayMethod(1);  // not offered
    EXPECT_EQ(page.selectedPayId(), 5);

    EXPECT_FALSE(page.canDecrease());
    EXPECT_EQ(page.totalText(), QStringLiteral("¥9.90"));
    page.increase();
    EXPECT_EQ(page.totalText(), QStringLiteral("¥19.80"));
    page.increase();
    // 3 * 9.90 is not exactly 29.70 in binary floating point, so the total has to be rounded to
    // two decimals.
    EXPECT_EQ(page.totalText(), QStringLiteral("¥29.70"));
    // Three steps down from 3 give 2, 1 and again 1: the quantity does not fall below one.
    page.decrease();
    page.decrease();
    page.decrease();
    EXPECT_EQ(page.quantity(), 1);

    // Out of stock, and delivered by hand with none in stock.
    CommodityDetail empty;
    startDetail(empty, 12);
    EXPECT_EQ(empty.stockText(), QStringLiteral("缺货"));
    EXPECT_FALSE(empty.canBuy());
    CommodityDetail manual;
    startDetail(manual, 14);
    EXPECT_EQ(manual.stockText(), QStringLiteral("库存 0"));
    // Stock alone does not decide whether something can be bought: 12 and 14 both have none, but
    // 14 is delivered by hand.
    EXPECT_TRUE(manual.canBuy());

    // A commodity that cannot be loaded.
    CommodityDetail missing;
    // No commodity has the id 999. The page shows its own fixed text, and hasCommodity stays
    // false.
    startDetail(missing, 999);
    EXPECT_EQ(missing.errorText(), QStringLiteral("加载商品信息失败，请稍后重试"));
    EXPECT_FALSE(missing.hasCommodity());
}

TEST_F(CardShopTest, OrderNeedingPaymentOpensTheShopsPageAndShowsTheOrder)
{
    signInAndFetch();
    CommodityDetail page;
    startDetail(page, 11);

    // No captcha: nothing is sent.
    QSignalSpy scroll(&page, &CommodityDetail::scrollToEndRequested);
    awaitTask(page._submitOrder());
    // One refusal shows in three places: the page asks to be scrolled to its end, the field has
    // its error, and a toast repeats it.
    EXPECT_EQ(scroll.size(), 1);
    EXPECT_EQ(page.captchaError(), QStringLiteral("请输入验证码"));
    EXPECT_EQ(toasts().last(), QStringLiteral("请输入验证码"));
    EXPECT_EQ(shop.countTo(kTrade), 0);

    // The spaces around the captcha are trimmed before sending, while the one inside the password
    // below must arrive unchanged.
    page.setCaptcha(QStringLiteral(" a7k2 "));
    page.setPassword(QStringLiteral("my pw"));
    page.increase();
    awaitTask(page._submitOrder());
    ASSERT_EQ(shop.countTo(kTrade), 1);
    const RecordedRequest order = shop.requestsTo(kTrade).last();
    // The order carries the session cookie that FakaApi holds, which is how the shop knows whose
    // order it is.
    EXPECT_EQ(order.header("cookie"), *FakaApi::instance().session());
    const QUrlQuery form = order.form();
    // QUrlQuery may leave some characters percent-encoded by default; FullyDecoded gives the plain
    // text to compare with.
    EXPECT_EQ(form.queryItemValue("contact", QUrl::FullyDecoded), FakeV2boardPanel::demoEmail());
    EXPECT_EQ(form.queryItemValue("num"), QStringLiteral("2"));
    EXPECT_EQ(form.queryItemValue("captcha"), QStringLiteral("a7k2"));
    EXPECT_EQ(form.queryItemValue("password", QUrl::FullyDecoded), QStringLiteral("my pw"));
    ASSERT_TRUE(page.orderDialogOpen());
    // Quantity 2 at 9.90 each.
    EXPECT_EQ(page.orderAmountText(), QStringLiteral("金额: ¥19.80"));
    EXPECT_EQ(opened, QStringList{shop.baseUrl() + QStringLiteral("/user/pay/") + page.orderTradeNo()});
    EXPECT_FALSE(page.submitting());
    page.copyTradeNo();
    EXPECT_EQ(toasts().last(), QStringLiteral("订单号已复制"));
    // Neither the order password nor the contact address may get into the log, although both were
    // just sent.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("my pw")));
    EXPECT_FALSE(log.joined().contains(FakeV2boardPanel::demoEmail()));
    // The payment address may carry a payment token: the log has its length, not the address.
    const QString payUrl = opened.first();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("/user/pay/") + page.orderTradeNo()));
    EXPECT_TRUE(log.contains(QStringLiteral("支付地址 (长度 %1)").arg(payUrl.size())));

    EXPECT_FALSE(page.paymentOpenFailed());
    EXPECT_EQ(page.unopenedPaymentLink(), QString());

    // Payment addresses: only absolute http(s) ones open; the dialog shows all the same, and says when
    // nothing was opened (no link is offered that is no web address).
    struct Case {
        const char* url;
        bool opens;
    };
    // The path "/pay/relative" opens because it is made absolute first. "http:/no-host" has a
    // fitting scheme but names no host, so it is turned down like the foreign schemes.
    const Case cases[] = {
        {"https://pay.example.com/x?t=1", true},
        {"/pay/relative", true},
        {"httpx://evil.example.com/", false},
        {"javascript:alert(1)", false},
        {"http:/no-host", false},
    };
    for (const Case& c : cases) {
        shop.route("POST", kTrade, FakeResponse::json({{"code", 200}, {"data", {{"tradeNo", "T1"}, {"amount", 10}, {"url", c.url}}}}));
        opened.clear();
        // A dialog still open from the round before would satisfy the check for this one.
        page.closeDialogs();
        // The captcha typed before the first order is still in the field, so every round gets past
        // the check for an empty one.
        awaitTask(page._submitOrder());
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
        EXPECT_TRUE(page.orderDialogOpen()) << c.url;
        EXPECT_EQ(page.paymentOpenFailed(), !c.opens) << c.url;
        EXPECT_EQ(page.unopenedPaymentLink(), QString()) << c.url;
    }
    EXPECT_FALSE(log.joined().contains(QStringLiteral("pay.example.com")));

    // A refusal of the shop shows the fixed text, not the shop's.
    shop.route("POST", kTrade, FakeResponse::json({{"code", 400}, {"msg", "验证码错误"}}));
    page.closeDialogs();
    awaitTask(page._submitOrder());
    EXPECT_EQ(toasts().last(), QStringLiteral("下单失败，请稍后重试"));
    EXPECT_FALSE(page.orderDialogOpen());
    // The flag falls after a refusal as well, or the page could not send another order.
    EXPECT_FALSE(page.submitting());
}

// No browser could be started for the payment page: the order dialog says so and offers the link to
// copy; when a browser opens it, the dialog keeps its usual words only.
TEST_F(CardShopTest, APaymentPageNoBrowserOpenedIsOfferedAsALinkToCopy)
{
    signInAndFetch();
    CommodityDetail page;
    startDetail(page, 11);
    page.setCaptcha(QStringLiteral("a7k2"));
    const QString link = QStringLiteral("https://pay.example.com/cashier?trade=T9&token=abc");
    shop.route("POST", kTrade, FakeResponse::json({{"code", 200}, {"data", {{"tradeNo", "T9"}, {"amount", 10}, {"url", link.toStdString()}}}}));

    for (const bool browserOpens : {false, true}) {
        SCOPED_TRACE(browserOpens ? "a browser opens it" : "no browser");
        // Returning false stands for a browser that did not start. The address was handed over all
        // the same, so opened has the link in both rounds.
        UrlLauncher::setHandler([this, browserOpens](const QUrl& url) {
            opened << url.toString();
            return browserOpens;
        });
        opened.clear();
        ToastService::instance().reset();
        // The first round leaves the link on the clipboard; without clearing, the second round
        // could not show that nothing was copied.
        QGuiApplication::clipboard()->clear();
        page.closeDialogs();
        awaitTask(page._submitOrder());
        ASSERT_TRUE(page.orderDialogOpen());
        EXPECT_EQ(opened, QStringList{link});
        EXPECT_EQ(page.paymentOpenFailed(), !browserOpens);
        // A valid link that did not open is offered for copying, unlike an address refused for its
        // form, where paymentOpenFailed is true but the link stays empty.
        EXPECT_EQ(page.unopenedPaymentLink(), browserOpens ? QString() : link);
        // With no link to offer, as in the second round, this call leaves the clipboard alone and
        // shows no toast.
        page.copyPaymentLink();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), browserOpens ? QString() : link);
        EXPECT_EQ(toasts(), browserOpens ? QStringList() : QStringList{QStringLiteral("支付链接已复制")});
    }
    page.closeDialogs();
    EXPECT_FALSE(page.paymentOpenFailed());
    EXPECT_EQ(page.unopenedPaymentLink(), QString());
    EXPECT_FALSE(log.joined().contains(QStringLiteral("token=abc")));
}

TEST_F(CardShopTest, FreeOrderShowsTheCardSecretAtOnce)
{
    CommodityDetail page;  // nobody signed in: an empty contact
    startDetail(page, 13);
    page.setCaptcha(FakeCardShop::captchaText());
    awaitTask(page._submitOrder());
    ASSERT_TRUE(page.secretDialogOpen());
    EXPECT_TRUE(page.secret().startsWith(QStringLiteral("体验账号（免费）-")));
    // An order without a signed-in user is still sent, with an empty contact.
    EXPECT_EQ(shop.requestsTo(kTrade).last().form().queryItemValue("contact"), QString());
    // This commodity asks for no password, so the field is left out of the form rather than sent
    // empty.
    EXPECT_FALSE(shop.requestsTo(kTrade).last().form().hasQueryItem("password"));
    EXPECT_FALSE(log.joined().contains(page.secret()));
    page.copySecret();
    EXPECT_EQ(toasts().last(), QStringLiteral("已复制"));
    EXPECT_TRUE(page.secretDialogOpen());

    // A priced order without a payment page but with a secret; and one with neither.
    shop.route("POST", kTrade, FakeResponse::json({{"code", 200}, {"data", {{"tradeNo", "T"}, {"amount", 10}, {"secret", "S-1"}}}}));
    page.closeDialogs();
    awaitTask(page._submitOrder());
    // The secret in the reply decides, not the price: amount 10 without a payment address still
    // shows the secret.
    EXPECT_EQ(page.secret(), QStringLiteral("S-1"));
    shop.route("POST", kTrade, FakeResponse::json({{"code", 200}, {"data", {{"tradeNo", "T"}, {"amount", 0}}}}));
    page.closeDialogs();
    // The number of toasts before the order, to show that a reply with neither address nor secret
    // adds none.
    const int shown = static_cast<int>(toasts().size());
    awaitTask(page._submitOrder());
    EXPECT_FALSE(page.secretDialogOpen());
    EXPECT_FALSE(page.orderDialogOpen());
    EXPECT_EQ(toasts().size(), shown);

    // Only the shop's own balance offered: no chip, and buying asks for a method.
    shop.payMethods = Json::array({Json{{"id", 1}, {"name", "余额"}}});
    // The payment methods are read when a page loads, so the changed list needs a new page.
    CommodityDetail balanceOnly;
    startDetail(balanceOnly, 11);
    EXPECT_EQ(balanceOnly.payMethods()->count(), 0);
    // The captcha is filled in so that the refusal can only come from the missing payment method.
    balanceOnly.setCaptcha(QStringLiteral("x"));
    const int trades = shop.countTo(kTrade);
    awaitTask(balanceOnly._submitOrder());
    EXPECT_EQ(toasts().last(), QStringLiteral("请选择支付方式"));
    EXPECT_EQ(shop.countTo(kTrade), trades);
}

TEST_F(CardShopTest, OrderQueryFindsThePaidOrderAndDeliversItsSecret)
{
    CardOrderQueryScreen query;
    QAbstractItemModelTester rows(query.orders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With a captcha in place, the missing sign-in is what stops this query.
    query.setCaptcha(QStringLiteral("A7K2"));
    awaitTask(query.query());
    EXPECT_EQ(toasts().last(), QStringLiteral("请先登录"));

    signInAndFetch();
    // An order bought on the detail page, then paid at the shop.
    CommodityDetail page;
    startDetail(page, 11);
    page.setCaptcha(FakeCardShop::captchaText());
    page.setPassword(QStringLiteral("pw"));
    awaitTask(page._submitOrder());
    const QString tradeNo = page.orderTradeNo();
    // The payment is noted at the shop alone; the query has to bring it to the page.
    shop.markPaid(tradeNo);
    CommodityDetail free;
    startDetail(free, 13);
    free.setCaptcha(FakeCardShop::captchaText());
    // A second order under the same contact address, which makes the two rows expected below.
    awaitTask(free._submitOrder());

    // The query refused for want of a sign-in has not touched the result area.
    EXPECT_EQ(query.resultState(), QStringLiteral("idle"));
    query.setCaptcha(QStringLiteral("  "));
    awaitTask(query.query());
    EXPECT_EQ(toasts().last(), QStringLiteral("请输入验证码"));

    awaitTask(query.loadCaptcha());
    ASSERT_TRUE(query.captchaBytes().has_value());
    query.setCaptcha(FakeCardShop::captchaText());
    awaitTask(query.query());
    ASSERT_EQ(query.resultState(), QStringLiteral("list"));
    EXPECT_EQ(shop.requestsTo(kQuery).last().form().queryItemValue("keywords", QUrl::FullyDecoded),
              FakeV2boardPanel::demoEmail());
    ASSERT_EQ(query.orders()->count(), 2);
    // The shop's order of the two rows is not assumed; the paid one is found by its trade number.
    int paidRow = query.orders()->value(0, "tradeNo").toString() == tradeNo ? 0 : 1;
    EXPECT_TRUE(query.orders()->value(paidRow, "paid").toBool());
    EXPECT_EQ(query.orders()->value(paidRow, "statusText").toString(), QStringLiteral("已支付"));
    EXPECT_EQ(query.orders()->value(paidRow, "commodityName").toString(), QStringLiteral("月卡激活码"));
    EXPECT_EQ(query.captcha(), FakeCardShop::captchaText());  // kept after a success

    // Cancel fetches nothing; a wrong password shows the shop's text; the right one the secret.
    const QString secretPath = QStringLiteral("/user/api/index/secret");
    query.showSecret(tradeNo);
    EXPECT_TRUE(query.passwordDialogOpen());
    query.cancelPassword();
    // That no request is made cannot be polled for, so a late one gets a moment to arrive.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(shop.countTo(secretPath), 0);
    query.showSecret(tradeNo);
    query.confirmPassword();  // empty: no password field
    // showSecret goes on by itself after the dialog closes, so the test polls for the request and
    // then for the toast its reply causes.
    ASSERT_TRUE(waitUntil([&] { return shop.countTo(secretPath) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return toasts().last() == QStringLiteral("查单密码错误"); }));
    EXPECT_FALSE(shop.requestsTo(secretPath).last().form().hasQueryItem("password"));
    query.showSecret(tradeNo);
    query.setPasswordText(QStringLiteral("pw"));
    query.confirmPassword();
    ASSERT_TRUE(waitUntil([&] { return query.secretDialogOpen(); }));
    EXPECT_TRUE(query.secret().startsWith(QStringLiteral("月卡激活码-")));
    query.copySecret();
    EXPECT_EQ(toasts().last(), QStringLiteral("已复制"));

    // A failed query shows the shop's text and fetches a new captcha with the field emptied.
    const int captchas = shop.countTo(QStringLiteral("/user/captcha/image"));
    query.setCaptcha(QStringLiteral("WRONG"));
    awaitTask(query.query());
    EXPECT_EQ(query.resultState(), QStringLiteral("error"));
    EXPECT_EQ(query.errorText(), QStringLiteral("验证码错误"));
    // The new captcha may still be loading when the query has ended, so its end is awaited before
    // counting.
    ASSERT_TRUE(waitUntil([&] { return !query.captchaLoading(); }));
    EXPECT_EQ(shop.countTo(QStringLiteral("/user/captcha/image")), captchas + 1);
    EXPECT_EQ(query.captcha(), QString());

    // Nothing found.
    shop.route("POST", kQuery, FakeResponse::json({{"code", 200}, {"data", Json::array()}}));
    query.setCaptcha(QStringLiteral("x"));
    awaitTask(query.query());
    // No orders is a state of its own, apart from "idle" before a query and "error" after a failed
    // one.
    EXPECT_EQ(query.resultState(), QStringLiteral("empty"));
}

TEST_F(CardShopTest, OverlappingQueriesKeepTheNewestResult)
{
    signInAndFetch();
    int calls = 0;
    // The first query is answered with "OLD" after 300 ms, the second with "NEW" at once, so the
    // replies arrive in reverse order.
    shop.route("POST", kQuery, [&calls](const RecordedRequest&) {
        ++calls;
        Json order = {{"id", calls}, {"trade_no", calls == 1 ? "OLD" : "NEW"}, {"amount", 1}, {"status", 0}};
        FakeResponse response = FakeResponse::json({{"code", 200}, {"data", Json::array({order})}});
        response.delayMs = calls == 1 ? 300 : 0;
        return response;
    });
    CardOrderQueryScreen query;
    query.setCaptcha(QStringLiteral("A"));
    query.search();
    // The second search starts only when the shop has the first request; otherwise the two could
    // be numbered the wrong way round.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    query.search();
    ASSERT_TRUE(waitUntil([&] { return query.resultState() == QLatin1String("list"); }));
    // Long enough for the reply held back 300 ms to arrive and, if it were not dropped, to replace
    // "NEW".
    spinFor(std::chrono::milliseconds(500));
    ASSERT_EQ(query.orders()->count(), 1);
    EXPECT_EQ(query.orders()->value(0, "tradeNo").toString(), QStringLiteral("NEW"));
    // Status 0 is an unpaid order. The reply names no commodity, and the row has to say so instead
    // of showing an empty one.
    EXPECT_EQ(query.orders()->value(0, "statusText").toString(), QStringLiteral("待支付"));
    EXPECT_FALSE(query.orders()->value(0, "hasCommodity").toBool());
}

TEST(CardShopText, DescriptionKeepsFormattingAndLosesEverythingThatReachesOut)
{
    // Pairs of input and expected output. Formatting tags stay but lose their attributes, a link
    // keeps its text underlined, and scripts and styles go together with their content. A script
    // that never closes takes the rest of the text with it. A lone "<" is escaped, while "&amp;"
    // is not escaped a second time.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>a<br/>b</p>", "<p>a<br>b</p>"},
        {"<a href=\"https://x\">link</a>", "<u>link</u>"},
        {"<img src=\"https://tracker/x.png\">pic", "pic"},
        {"<script>alert(1)</script>ok", "ok"},
        {"<style>p{}</style><p style=\"color:red\" onclick=\"x\">t</p>", "<p>t</p>"},
        {"<iframe src=x></iframe>after", "after"},
        {"<!-- hidden -->shown", "shown"},
        {"1 < 2 &amp; 3 > 2", "1 &lt; 2 &amp; 3 > 2"},
        {"<B>bold</B>", "<b>bold</b>"},
        {"<script>never closed", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CardShopText::inertDescription(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

}  // namespace card_shop_screens_test
}  // namespace app::test
