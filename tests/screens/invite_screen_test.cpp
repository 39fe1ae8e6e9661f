// The invitation page against the fake panels: statistics, the transfer and withdrawal dialogs with
// their minimums and texts, code generation, the SSPanel Metron reading, and the invite links of the
// configured sites.

#include "screens_test_support.h"

#include "panel/sspanel_test_support.h"
#include "screens/shop/invite_screen.h"
#include "state/user_provider.h"
#include "ui/share_sheet.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>

#include <memory>

namespace app::test {
namespace invite_screen_test {

using Json = nlohmann::ordered_json;
// The fake panel is given replies, counts requests and finds them by path, so each path is written
// once to keep those uses in step.
const QString kFetch = QStringLiteral("/api/v1/user/invite/fetch");
const QString kTransfer = QStringLiteral("/api/v1/user/transfer");
const QString kWithdraw = QStringLiteral("/api/v1/user/ticket/withdraw");

// Each test talks to a fake panel as the signed-in demo user. A test first sets what the panel
// will answer, through replyWithAvailable, settings or a route of its own, and then builds an
// InviteScreen and loads it. Results are read from the screen's texts, the toast history and the
// requests the panel has recorded.
class InviteScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The configuration comes first so that the sign-in already goes to this panel. The logout
        // in between drops a user that an earlier test may have left in the shared provider.
        useInvitePanel({});
        awaitTask(UserProvider::instance().logout());
        signInDemo();
    }

    void TearDown() override
    {
        awaitTask(UserProvider::instance().logout());
        // A test may have set a handler that refers to its own local variables. It must not stay
        // in place once that test is over.
        ShareSheet::setHandler({});
        ScreenTest::TearDown();
    }

    // The quorrel panel with commission transfer switched on and the given invite sites.
    void useInvitePanel(QList<InviteUrlConfig> inviteUrls, QList<OfficialWebsite> websites = {}, bool transfer = true)
    {
        AppConfig config = configWith({panel.apiUrl()}, preProxyConfig(false, false));
        config.panelType = PanelType::quorrel;
        config.features.commissionTransfer = transfer;
        config.inviteUrls = std::move(inviteUrls);
        config.officialWebsites = std::move(websites);
        // May be called again in the middle of a test. A screen that already exists then follows
        // the new configuration without being loaded again, as the commission card in the
        // statistics test shows.
        useConfig(config);
    }

    // The invitation reply with this available commission (cents).
    void replyWithAvailable(qint64 cents)
    {
        // The stat is a bare list of numbers here, read by position, while the statistics test
        // sends it as an object with named fields. The available amount stands outside it at the
        // top level, so a test can vary that figure alone.
        panel.route("GET", kFetch,
                    FakePanel::v2Data({{"codes", Json::array({Json{{"code", "ABC"}, {"pv", 0}}})},
                                       {"available_commission", cents},
                                       {"stat", {7, 5000, 300, 15}}}));
    }

    // The user's commission settings as the panel gives them.
    void settings(const Json& commConfig)
    {
        panel.commConfig = commConfig;
        // The panel's settings reach the app only with the user information, so they have to be
        // fetched again after each change.
        awaitTask(UserProvider::instance().fetchUserInfo());
    }
};

TEST_F(InviteScreenTest, BeforeAnythingLoadsTheCardsShowZeros)
{
    InviteScreen screen;
    // Checks the model's signals and indexes at every change and aborts the run on a breach. It is
    // declared after the screen so that it goes before the model it watches.
    QAbstractItemModelTester tester(screen.codes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A new screen counts as loading even before load is called, so the page never starts out as
    // loaded and empty.
    EXPECT_TRUE(screen.loading());
    EXPECT_EQ(screen.rateText(), QStringLiteral("0%"));
    EXPECT_EQ(screen.firstCellLabel(), QStringLiteral("注册人数"));
    EXPECT_EQ(screen.firstCellValue(), QStringLiteral("0"));
    EXPECT_EQ(screen.pendingText(), QStringLiteral("¥0.00"));
    EXPECT_EQ(screen.totalText(), QStringLiteral("¥0.00"));
    EXPECT_EQ(screen.availableText(), QStringLiteral("可用: ¥0.00"));
    EXPECT_FALSE(screen.transferEnabled());
    EXPECT_EQ(screen.withdrawSubtitle(), QStringLiteral("暂不支持提现"));  // no settings yet
    EXPECT_EQ(screen.codes()->count(), 0);

    // A failed load shows the toast and keeps what was shown.
    panel.route("GET", kFetch, FakePanel::v2Error(QStringLiteral("服务器维护"), 500));
    awaitTask(screen.load());
    EXPECT_FALSE(screen.loading());
    // The panel's own message is not shown when loading fails; the user gets the general network
    // text instead.
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("您的网络似乎有点问题，请稍后重试")});
    EXPECT_EQ(screen.rateText(), QStringLiteral("0%"));
}

TEST_F(InviteScreenTest, StatisticsComeFromTheStatBeforeTheTopLevel)
{
    // The same figures are sent in both places with different values, so each check below shows
    // which one was used.
    panel.route("GET", kFetch,
                FakePanel::v2Data({{"codes", Json::array({Json{{"code", "USED"}, {"used_count", 0}}, Json{{"code", "NEW"}}})},
                                   {"invited_count", 9},
                                   {"total_commission", 8800},
                                   {"stat", {{"registered_count", 5}, {"total_commission", 100}, {"pending_commission", 1234},
                                             {"commission_rate", 25}}}}));
    InviteScreen screen;
    QAbstractItemModelTester tester(screen.codes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    awaitTask(screen.load());
    EXPECT_EQ(screen.rateText(), QStringLiteral("25%"));
    // The 5 of the stat wins over the 9 at the top level.
    EXPECT_EQ(screen.firstCellValue(), QStringLiteral("5"));
    EXPECT_EQ(screen.pendingText(), QStringLiteral("¥12.34"));
    // The total goes the other way: the 8800 cents at the top level win over the 100 in the stat.
    EXPECT_EQ(screen.totalText(), QStringLiteral("¥88.00"));
    ASSERT_EQ(screen.codes()->count(), 2);
    // What counts is whether the panel sent a use count, not its value: the first code has a count
    // of 0 and shows it, the second has none and shows nothing.
    EXPECT_TRUE(screen.codes()->value(0, "hasUsed").toBool());
    EXPECT_EQ(screen.codes()->value(0, "usedText").toString(), QStringLiteral("已使用 0 次"));
    EXPECT_FALSE(screen.codes()->value(1, "hasUsed").toBool());
    const QVariantList rules = screen.rules();
    ASSERT_EQ(rules.size(), 4);
    // The second rule carries the loaded rate, so the rule texts have to be built again after a
    // load.
    EXPECT_EQ(rules.at(1).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("下级用户每次付费，您将获得其支付金额的 25% 作为佣金"));
    EXPECT_TRUE(screen.showCommissionCard());

    useInvitePanel({}, {}, false);
    EXPECT_FALSE(screen.showCommissionCard());
}

TEST_F(InviteScreenTest, TransferAmountIsCheckedAgainstTheAvailableCommission)
{
    struct Case {
        qint64 available;
        const char* entered;
        // In cents, while the entered text is in whole units with decimals: "12.34" is sent as
        // 1234.
        std::optional<qint64> sent;  // none: refused with `text`, dialog stays open
        const char* text;
    };
    // The amount is compared before it is cut to whole cents. "12.344" is 1234.4 cents: with 1234
    // available it is too much and refused, with 1235 it passes and 1234 is sent. Empty text,
    // words, zero, negative numbers and "nan" are refused as invalid and not as too large.
    const Case cases[] = {
        {1, "0.01", 1, ""},          {1, "0.02", {}, "金额超过可用佣金"},      {1234, "12.34", 1234, ""},
        {1234, "12.344", {}, "金额超过可用佣金"}, {1235, "12.344", 1234, ""}, {1234, "12.35", {}, "金额超过可用佣金"}, {1234, "", {}, "请输入有效金额"},
        {1234, "abc", {}, "请输入有效金额"}, {1234, "0", {}, "请输入有效金额"},   {1234, "-1", {}, "请输入有效金额"},
        {1234, "nan", {}, "请输入有效金额"},
    };
    for (const Case& c : cases) {
        replyWithAvailable(c.available);
        // The account and the invitation reply are separate sources in the fake panel, so both are
        // given the same figure.
        panel.account(FakeV2boardPanel::demoEmail())["commission_balance"] = c.available;
        ToastService::instance().reset();
        InviteScreen screen;
        awaitTask(screen.load());
        ASSERT_TRUE(screen.transferEnabled()) << c.entered;
        screen.openTransferDialog();
        EXPECT_EQ(screen.transferAvailableText(), QStringLiteral("可划转金额: ") + InviteScreen::formatAmount(c.available));
        screen.setTransferAmount(QString::fromUtf8(c.entered));
        // The panel goes on counting over all rows, so a refusal is proved by an unchanged count
        // and not by zero.
        const int before = panel.countTo(kTransfer);
        // Returns at once and says whether the dialog may close. The transfer itself is still
        // running after a true, which is why the checks on the request wait further down.
        const bool closed = screen.confirmTransfer();
        EXPECT_EQ(closed, c.sent.has_value()) << c.entered;
        EXPECT_EQ(screen.transferDialogOpen(), !c.sent.has_value()) << c.entered;
        if (!c.sent) {
            EXPECT_EQ(toasts(), QStringList{QString::fromUtf8(c.text)}) << c.entered;
            EXPECT_EQ(panel.countTo(kTransfer), before);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !screen.transferring(); }));
        EXPECT_EQ(panel.requestsTo(kTransfer).last().json()["transfer_amount"], *c.sent) << c.entered;
        EXPECT_TRUE(toasts().contains(QStringLiteral("划转成功"))) << toasts().join(',').toStdString();
        // A successful transfer loads the page again. That load must end before the screen goes
        // and the next row changes the reply.
        ASSERT_TRUE(waitUntil([&] { return !screen.loading(); }));
    }
}

TEST_F(InviteScreenTest, TransferOutcomesAndAClosedPage)
{
    replyWithAvailable(1200);
    const QString userInfo = QStringLiteral("/api/v1/user/info");
    {
        InviteScreen screen;
        awaitTask(screen.load());
        // Both counts are taken before the transfer, because signing in and the first load have
        // already asked for these paths.
        const int fetches = panel.countTo(kFetch);
        const int infos = panel.countTo(userInfo);
        awaitTask(screen.transfer(500));
        EXPECT_EQ(ToastService::instance().history().last().kind, ToastService::Success);
        EXPECT_EQ(toasts().last(), QStringLiteral("划转成功"));
        // The page reloads and the user is refreshed, side by side.
        ASSERT_TRUE(waitUntil([&] { return panel.countTo(kFetch) > fetches && panel.countTo(userInfo) > infos; }));
        ASSERT_TRUE(waitUntil([&] { return !screen.loading() && !UserProvider::instance().isLoading(); }));
        // In cents: the demo user starts with 2050, and the 500 moved from the commission are
        // added to it.
        EXPECT_EQ(UserProvider::instance().user()->balance, 2050 + 500);

        panel.route("POST", kTransfer, FakePanel::v2Error(QStringLiteral("推广佣金余额不足")));
        // Calling transfer directly passes by the dialog's check of the amount, so the refusal
        // comes from the panel, and its message is shown as it stands.
        awaitTask(screen.transfer(100000));
        EXPECT_EQ(toasts().last(), QStringLiteral("推广佣金余额不足"));
        EXPECT_FALSE(screen.transferring());
    }

    // The page goes while the panel answers: no toast, no reload.
    panel.route("POST", kTransfer, [](const RecordedRequest&) {
        FakeResponse response = FakePanel::v2Data(true);
        response.delayMs = 200;
        return response;
    });
    auto screen = std::make_unique<InviteScreen>();
    awaitTask(screen->load());
    ToastService::instance().reset();
    const int fetches = panel.countTo(kFetch);
    screen->transfer(100);  // runs on its own; the page goes before the reply
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(kTransfer) > 0; }));
    screen.reset();
    // Twice the reply's delay of 200 ms, so the answer has arrived by the time the checks for
    // silence run.
    spinFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(panel.countTo(kFetch), fetches);
}

TEST_F(InviteScreenTest, WithdrawTileFollowsTheSettingsAndTheMinimum)
{
    struct Case {
        Json settings;  // merged into the panel's settings
        qint64 available;
        const char* subtitle;
        bool enabled;
    };
    // A null commission_withdraw_limit falls back to withdraw_limit, which may be a text: "50"
    // means 5000 cents, so 4999 is too little and 5000 is just enough. A limit of 0 is a real
    // value and lets even an empty commission through. Text that is no number gives a minimum of
    // 100. Closed withdrawals or an empty list of methods refuse whatever the amount.
    const Case cases[] = {
        {{{"commission_withdraw_limit", nullptr}, {"withdraw_limit", "50"}}, 4999, "最低 ¥50", false},
        {{{"commission_withdraw_limit", nullptr}, {"withdraw_limit", "50"}}, 5000, "提现到外部账户", true},
        {{{"commission_withdraw_limit", 0}}, 0, "提现到外部账户", true},
        {{{"commission_withdraw_limit", "abc"}}, 9999, "最低 ¥100", false},
        {{{"commission_withdraw_limit", nullptr}}, 10000, "提现到外部账户", true},
        {{{"withdraw_close", 1}}, 1000000, "暂不支持提现", false},
        {{{"withdraw_methods", Json::array()}}, 1000000, "暂不支持提现", false},
    };
    // Copied before the loop because settings replaces the panel's values. Without the copy, the
    // changes of one row would carry over into the next.
    const Json base = panel.commConfig;
    for (const Case& c : cases) {
        Json merged = base;
        for (const auto& [key, value] : c.settings.items())
            merged[key] = value;
        // Both sources are set before the screen loads: the minimum comes from the user's
        // settings, the amount from the invitation reply.
        settings(merged);
        replyWithAvailable(c.available);
        InviteScreen screen;
        awaitTask(screen.load());
        EXPECT_EQ(screen.withdrawSubtitle(), QString::fromUtf8(c.subtitle)) << c.settings.dump();
        EXPECT_EQ(screen.withdrawEnabled(), c.enabled) << c.settings.dump();
    }
}

TEST_F(InviteScreenTest, WithdrawDialogOrdersMethodsAndSendsTheTrimmedAccount)
{
    Json commConfig = panel.commConfig;
    // USDT is put in the middle on purpose: the dialog has to move it to the front and leave the
    // other two in the panel's order.
    commConfig["withdraw_methods"] = {"支付宝", "usdt", "银行卡"};
    // The limit is in whole units and the commission in cents, so 2000 cents, or 20.00, is above
    // the minimum of 10.
    commConfig["commission_withdraw_limit"] = 10;
    settings(commConfig);
    replyWithAvailable(2000);
    InviteScreen screen;
    awaitTask(screen.load());
    ASSERT_TRUE(screen.withdrawEnabled());
    screen.openWithdrawDialog();
    EXPECT_EQ(screen.withdrawMethods(), QStringList({"usdt", "支付宝", "银行卡"}));
    // The first method after sorting is chosen when the dialog opens, so the hint for the account
    // fits before the user picks anything.
    EXPECT_EQ(screen.selectedMethod(), QStringLiteral("usdt"));
    EXPECT_EQ(screen.withdrawAccountHintText(), QStringLiteral("请输入 USDT 钱包地址 (TRC20)"));
    EXPECT_EQ(screen.withdrawAvailableText(), QStringLiteral("可提现金额: ¥20.00"));
    screen.selectWithdrawMethod(QStringLiteral("银行卡"));
    EXPECT_EQ(screen.withdrawAccountHintText(), QStringLiteral("请输入银行卡号"));

    // The method names come from the panel, so the hint is found by a part of the name and without
    // regard to case: "Alipay-CN" and "USDT-TRC20" still match. A name that fits no known kind,
    // such as "PayPal", gets the general hint.
    const std::pair<const char*, const char*> hints[] = {
        {"Alipay-CN", "请输入支付宝账号"}, {"PayPal", "请输入收款账户"}, {"微信", "请输入微信账号"},
        {"WeChat Pay", "请输入微信账号"},  {"bank", "请输入银行卡号"},   {"USDT-TRC20", "请输入 USDT 钱包地址 (TRC20)"},
    };
    for (const auto& [method, hint] : hints)
        EXPECT_EQ(InviteScreen::withdrawAccountHint(QString::fromUtf8(method)), QString::fromUtf8(hint)) << method;

    // An account of blanks counts as empty: the dialog stays open and nothing is sent.
    screen.setWithdrawAccount(QStringLiteral("   "));
    EXPECT_FALSE(screen.confirmWithdraw());
    EXPECT_EQ(toasts().last(), QStringLiteral("请输入收款账户"));
    EXPECT_TRUE(screen.withdrawDialogOpen());
    EXPECT_EQ(panel.countTo(kWithdraw), 0);

    screen.setWithdrawAccount(QStringLiteral("  6222 0000  "));
    EXPECT_TRUE(screen.confirmWithdraw());
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(kWithdraw) == 1 && !screen.withdrawing(); }));
    const Json body = panel.requestsTo(kWithdraw).last().json();
    EXPECT_EQ(body["withdraw_method"], "银行卡");
    // Only the blanks at the ends are removed; the one inside the number is kept.
    EXPECT_EQ(body["withdraw_account"], "6222 0000");
    EXPECT_TRUE(toasts().contains(QStringLiteral("提现申请已提交")));

    // A refusal without a message gives the page's own text.
    panel.route("POST", kWithdraw, FakePanel::v2Error(QString(), 500));
    awaitTask(screen.withdraw(QStringLiteral("usdt"), QStringLiteral("T123")));
    EXPECT_EQ(toasts().last(), QStringLiteral("提现失败"));
    EXPECT_FALSE(screen.withdrawing());
}

TEST_F(InviteScreenTest, GeneratingACodeReloadsOrShowsTheRefusal)
{
    InviteScreen screen;
    awaitTask(screen.load());
    // The number of codes the demo account starts with is read and not assumed, so the test checks
    // only the growth by one.
    const int codes = screen.codes()->count();
    awaitTask(screen.generateCode());
    EXPECT_TRUE(toasts().contains(QStringLiteral("邀请码生成成功")));
    EXPECT_EQ(screen.codes()->count(), codes + 1);
    EXPECT_FALSE(screen.generating());

    // Codes are created with a GET request, so the refusal has to be set for that method to take
    // effect.
    panel.route("GET", "/api/v1/user/invite/save", FakePanel::v2Error(QStringLiteral("已达到创建数量上限")));
    awaitTask(screen.generateCode());
    EXPECT_EQ(toasts().last(), QStringLiteral("已达到创建数量上限"));
    // The list still holds the code made before; a refusal neither adds one nor empties the list.
    EXPECT_EQ(screen.codes()->count(), codes + 1);
}

TEST_F(InviteScreenTest, CodeCardsCarryTheLinksOfTheConfiguredSites)
{
    // Only the address is set, so the link expected below also checks the default path
    // "/#/register" and the default parameter "code".
    InviteUrlConfig first;
    first.url = QStringLiteral("https://u.example.com");
    OfficialWebsite same;
    same.name = QStringLiteral("主站");
    same.url = QStringLiteral("https://u.example.com");
    same.isInviteUrl = true;
    OfficialWebsite other;
    other.name = QStringLiteral("备用站");
    other.url = QStringLiteral("https://v.example.com/");
    other.isInviteUrl = true;
    other.registerPath = QStringLiteral("register");
    // The configuration is replaced before the screen loads, so the code cards are built with
    // these sites.
    useInvitePanel({first}, {same, other});

    InviteScreen screen;
    awaitTask(screen.load());
    ASSERT_GE(screen.codes()->count(), 1);
    EXPECT_EQ(screen.codes()->value(0, "linkVariant").toString(), QStringLiteral("card"));
    const QVariantList links = screen.codes()->value(0, "links").toList();
    // Three sites are configured but two share an address, and that address is listed once. The
    // invitation URL is the one kept: the title is its host and not the website's name.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links.at(0).toMap().value("title").toString(), QStringLiteral("u.example.com"));
    EXPECT_EQ(links.at(0).toMap().value("link").toString(), QStringLiteral("https://u.example.com/#/register?code=DEMO2026"));
    EXPECT_EQ(links.at(0).toMap().value("position").toString(), QStringLiteral("1/2"));
    EXPECT_EQ(links.at(1).toMap().value("title").toString(), QStringLiteral("备用站"));
    // The slash at the end of the address is dropped and one is put before "register", so exactly
    // one stands between them.
    EXPECT_EQ(links.at(1).toMap().value("link").toString(), QStringLiteral("https://v.example.com/register?code=DEMO2026"));
    EXPECT_EQ(links.at(1).toMap().value("position").toString(), QStringLiteral("2/2"));

    // Without invitation URLs the websites alone, as a list; one link has no position.
    useInvitePanel({}, {other});
    EXPECT_EQ(InviteScreen::linkVariant(), QStringLiteral("list"));
    const QVariantList alone = InviteScreen::inviteLinks(QStringLiteral("C"));
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone.at(0).toMap().value("position").toString(), QString());
    useInvitePanel({}, {});
    EXPECT_EQ(InviteScreen::linkVariant(), QString());
    EXPECT_TRUE(InviteScreen::inviteLinks(QStringLiteral("C")).isEmpty());

    // Copy and share.
    QStringList shared;
    // The handler takes the place of the platform's share sheet and writes into a local list, so
    // it must be removed before this test ends.
    ShareSheet::setHandler([&](const QString& text) { shared << text; });
    screen.shareLink(QStringLiteral("https://u.example.com/#/register?code=X"));
    EXPECT_EQ(shared, QStringList{QStringLiteral("邀请您加入使用，注册链接：https://u.example.com/#/register?code=X")});
    screen.copyLink(QStringLiteral("L1"));
    // Copying a link gives a plain toast, copying a code a success toast with a shorter text, so
    // the kind is checked as well as the words.
    EXPECT_EQ(ToastService::instance().history().last().kind, ToastService::Plain);
    EXPECT_EQ(toasts().last(), QStringLiteral("已复制到剪贴板"));
    screen.copyCode(QStringLiteral("DEMO2026"));
    EXPECT_EQ(ToastService::instance().history().last().kind, ToastService::Success);
    EXPECT_EQ(toasts().last(), QStringLiteral("已复制"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("DEMO2026"));

    // The desktop stand-in of the share sheet copies and says so.
    ShareSheet::setHandler({});
    ShareSheet::share(QStringLiteral("T"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("T"));
    EXPECT_EQ(toasts().last(), ShareSheet::copiedText());
}

TEST(InviteLinks, BuiltFromUrlPathParamAndCode)
{
    struct Case {
        const char* url;
        const char* path;
        const char* param;
        const char* link;
    };
    // All slashes at the end of the address are dropped. The path gets a slash in front unless it
    // is empty or already starts with "/" or "#". An address of nothing but slashes is not the
    // same as an empty one: the first leaves the path and the code, the second gives no link at
    // all.
    const Case cases[] = {
        {"https://a.com", "/#/register", "code", "https://a.com/#/register?code=C"},
        {"https://a.com///", "/#/register", "code", "https://a.com/#/register?code=C"},
        {"https://a.com", "register", "code", "https://a.com/register?code=C"},
        {"https://a.com", "#/register", "code", "https://a.com#/register?code=C"},
        {"https://a.com", "", "code", "https://a.com?code=C"},
        {"https://a.com", "/r", "", "https://a.com/r?=C"},
        {"https://a.com", "/r?x=1", "aff", "https://a.com/r?x=1?aff=C"},
        {"///", "/r", "code", "/r?code=C"},
        {"", "/r", "code", ""},
    };
    for (const Case& c : cases) {
        InviteUrlConfig target;
        target.url = QString::fromUtf8(c.url);
        target.path = QString::fromUtf8(c.path);
        target.param = QString::fromUtf8(c.param);
        EXPECT_EQ(target.buildLink(QStringLiteral("C")), QString::fromUtf8(c.link)) << c.url << c.path;
        if (target.url.isEmpty())
            continue;
        // The same parts in an official website must give the same link, so the two builders have
        // to be changed together.
        OfficialWebsite site;
        site.url = target.url;
        site.registerPath = target.path;
        site.param = target.param;
        EXPECT_EQ(site.buildInviteLink(QStringLiteral("C")), QString::fromUtf8(c.link)) << c.url << c.path;
    }

    // A title that is set wins; an empty one counts as none, and the host is shown without port
    // and path. In an address without a scheme the text before the slash is not taken as a host,
    // so the last row gives an empty title.
    const std::pair<InviteUrlConfig, const char*> titles[] = {
        {InviteUrlConfig{QStringLiteral("https://a.com:8443/x"), {}, {}, QStringLiteral("我的站")}, "我的站"},
        {InviteUrlConfig{QStringLiteral("https://a.com:8443/x"), {}, {}, QString()}, "a.com"},
        {InviteUrlConfig{QStringLiteral("a.com/x"), {}, {}, std::nullopt}, ""},
    };
    for (const auto& [target, title] : titles)
        EXPECT_EQ(target.displayHost(), QString::fromUtf8(title)) << target.url.toStdString();
}

TEST(InviteAmounts, MoneyTextsAndTheSSPanelReading)
{
    EXPECT_EQ(InviteScreen::formatAmount(1234), QStringLiteral("¥12.34"));
    // A missing amount is shown like zero, so a card never stands empty.
    EXPECT_EQ(InviteScreen::formatAmount(std::nullopt), QStringLiteral("¥0.00"));
    EXPECT_EQ(InviteScreen::formatAmount(0), QStringLiteral("¥0.00"));

    SSPanelInviteInfo info;
    info.inviteNum = 4;
    info.codePayback = 20;
    // This panel gives the sum in whole units, unlike the cents used elsewhere: 88.5 has to become
    // 8850.
    info.paybacksSum = 88.5;
    const InviteData data = InviteScreen::fromSSPanel(info);
    EXPECT_TRUE(data.codes.isEmpty());
    EXPECT_EQ(data.commissionRate, 20);
    EXPECT_EQ(data.invitedCount, 4);
    // The total is left out at the top level, where it would win, so the page takes it from the
    // stat. The registered count is left out as well, because the invite number goes into
    // invitedCount.
    EXPECT_FALSE(data.totalCommission.has_value());
    EXPECT_EQ(data.stat->totalCommission, 8850);
    EXPECT_EQ(data.stat->availableCommission, 8850);
    EXPECT_EQ(data.stat->pendingCommission, 0);
    EXPECT_FALSE(data.stat->registeredCount.has_value());
}

// Adds nothing to the panel's fixture; it only gives these tests a suite name of their own.
class SSPanelInviteTest : public SspanelPanelTest {};

TEST_F(SSPanelInviteTest, ReadsTheInvitationInformationAndOffersNoOperations)
{
    signInDemo();
    ToastService::instance().reset();
    InviteScreen screen;
    EXPECT_TRUE(screen.isSSPanel());
    EXPECT_EQ(screen.firstCellLabel(), QStringLiteral("剩余邀请"));
    // Before loading, the cell already has this panel's label and unit, so the page does not
    // change its layout when the reply comes.
    EXPECT_EQ(screen.firstCellValue(), QStringLiteral("0 次"));
    EXPECT_EQ(screen.ruleRows().size(), 3);
    awaitTask(screen.load());
    EXPECT_FALSE(screen.showCommissionCard());
    EXPECT_EQ(screen.rateText(), QStringLiteral("20%"));
    EXPECT_EQ(screen.firstCellValue(), QStringLiteral("3 次"));
    EXPECT_EQ(screen.pendingText(), QStringLiteral("¥0.00"));
    EXPECT_EQ(screen.totalText(), QStringLiteral("¥12.50"));
    ASSERT_EQ(screen.codes()->count(), 1);
    // This panel gives no use count for its code, so the card must not claim that it was used 0
    // times.
    EXPECT_FALSE(screen.codes()->value(0, "hasUsed").toBool());
    // Gift 5 GB, no start money: rows 1, 2, 3.
    const auto rows = screen.ruleRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(2).second, QStringLiteral("邀请成功后您将获得 5GB 流量奖励"));

    // No gift but start money: the money row keeps its number 4.
    panel.route("POST", "/getuserinviteinfo",
                FakeResponse::json({{"ret", 1},
                                    {"inviteInfo",
                                     {{"code", nullptr}, {"invite_num", 0}, {"invite_gift", 0}, {"invite_get_money", 5},
                                      {"code_payback", 10}, {"paybacks_sum", 88.5}}}}));
    // The same screen is loaded again, so what is left of the first reply would show up in the
    // checks that follow.
    awaitTask(screen.load());
    const auto money = screen.ruleRows();
    ASSERT_EQ(money.size(), 3);
    // The numbers belong to the rules and are not counted from the rows shown, so the list reads
    // 1, 2, 4 here.
    EXPECT_EQ(money.at(2).first, QStringLiteral("4"));
    EXPECT_EQ(money.at(2).second, QStringLiteral("被邀请人将获得 5 元初始资金"));
    EXPECT_EQ(screen.totalText(), QStringLiteral("¥88.50"));
    // A code of null gives an empty list, not a card without text.
    EXPECT_EQ(screen.codes()->count(), 0);

    awaitTask(screen.generateCode());
    // The page answers a request for a new code with an explanation, as this panel hands out codes
    // by itself.
    EXPECT_EQ(ToastService::instance().history().last().text, QStringLiteral("邀请码由系统自动分配"));
}

}  // namespace invite_screen_test
}  // namespace app::test
