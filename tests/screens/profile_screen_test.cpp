// The profile page: its derived texts for each account state (plan, usage, expiry, shop switch), the
// settings rows and the "更多" summary, the shop jumps through the frame, the traffic renewal, logout
// and the first-run tour.

#include "config/app_config_service.h"
#include "panel/plan_variant.h"
#include "config/secure_storage.h"
#include "panel/token_service.h"
#include "platform/preferences.h"
#include "proxy/proxy_wiring.h"
#include "screens/account/profile_screen.h"
#include "screens_test_support.h"
#include "state/theme_provider.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"

#include <QDateTime>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace profile_screen_test {

// The LL suffix makes the product 64 bits wide from the start; 100 * GB, as used below, would not
// fit into an int.
constexpr qint64 GB = 1024LL * 1024 * 1024;

// Stands in for the main frame: records the shop jumps and tab switches it is asked for.
class FrameRecorder : public QObject {
    Q_OBJECT
public:
    // One text per call, in the order received, so a single comparison checks the names, the
    // arguments and the sequence.
    QStringList calls;
    // Invokable by name through the meta-object, so the recorder needs no base class in common
    // with the real frame. Renaming one of these methods, or changing its parameters, would cut it
    // off from the page.
    Q_INVOKABLE void switchTab(int index) { calls << QStringLiteral("switchTab %1").arg(index); }
    Q_INVOKABLE void openShopPlan(qint64 planId) { calls << QStringLiteral("openShopPlan %1").arg(planId); }
    Q_INVOKABLE void openShopPlanDetail(const QVariant& plan)
    {
        // If the variant held something other than a Plan, value() would give a
        // default-constructed one, and the recorded id would not match the expected text.
        calls << QStringLiteral("openShopPlanDetail %1").arg(plan.value<Plan>().id);
    }
    Q_INVOKABLE void openShopResetTraffic() { calls << QStringLiteral("openShopResetTraffic"); }
};

// Each test starts and ends signed out with no dialog open, because the account and the dialogs
// are singletons that outlive a single test. What a test wants different, it sets up through the
// helpers below.
class ProfileTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DialogService::instance().reset();
        awaitTask(UserProvider::instance().logout());
    }
    void TearDown() override
    {
        // Own cleanup comes before the base class takes down what it set up, the reverse of the
        // order in SetUp().
        awaitTask(UserProvider::instance().logout());
        DialogService::instance().reset();
        // These flags are stored preferences. Left behind, they would make the tour look already
        // shown to whichever test runs next.
        Preferences::instance().remove(QStringLiteral("customer_service_guide_shown"));
        Preferences::instance().remove(QStringLiteral("quick_links_guide_shown"));
        ScreenTest::TearDown();
    }

    // A reference to the panel's stored account: edits show in the app only after the user info is
    // fetched again.
    FakeV2boardPanel::Json& demo() { return panel.account(FakeV2boardPanel::demoEmail()); }
    // Signs in and fetches the account as the panel holds it at that moment, so edits through
    // demo() come first. The assertion returns from this helper only; a failure is recorded but
    // the calling test continues.
    void load()
    {
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        ASSERT_TRUE(UserProvider::instance().user());
    }
    // Works on a copy of the configuration, so the switch takes effect with useConfig() and not
    // with the assignment.
    static void shop(bool on)
    {
        AppConfig config = AppConfigService::instance().config();
        config.features.shop.enable = on;
        AppConfigService::instance().useConfig(config);
    }
};

// SetUp() has signed the account out and nothing is loaded here, so the texts are the fallbacks.
// Missing data must not look like loading, or the card would keep waiting for it.
TEST_F(ProfileTest, BeforeTheUserArrivesTheCardsSayWhoIsMissing)
{
    ProfileScreen page;
    EXPECT_EQ(page.displayName(), "未登录");
    EXPECT_EQ(page.emailLine(), "欢迎使用 Larkvale加速");
    EXPECT_FALSE(page.hasUser());
    EXPECT_FALSE(page.isLoading());  // the card shows "暂无订阅信息"
    EXPECT_FALSE(page.showShopActions());
    EXPECT_FALSE(page.showTrafficBanner());
}

TEST_F(ProfileTest, DerivedTextsForEachAccountState)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char* name;
        // A variant, because 0 and null are different values in the panel's reply and both have to
        // come out as "no plan".
        QVariant planId;  // invalid: null
        qint64 limit, used;
        qint64 expiresIn;  // seconds from now; 0: no expiry
        bool shopOn;
        QString status;
        bool valid;
        QString banner;  // "" when none
        // True in the rows with the shop on, plan 1 and at least 80 % used. Plan 3 has no reset
        // price, so its banner advises an upgrade instead.
        bool resetTraffic;
        QString renewal;  // "" when there are no shop actions
        // True where the traffic is used up and the plan has not expired, with the shop on or off.
        bool newPeriod;
    };
    // The banner starts at exactly 80 %: 80 of 100 GB shows it, 50 of 100 does not. From 100 % on
    // it changes to the used-up text. An expired plan reads as expired even when its traffic is
    // gone, though the banner still speaks of the traffic. A limit of 0 means unlimited, so 70 GB
    // used is neither a warning nor used up.
    const Case cases[] = {
        {"valid at half", 1, 100 * GB, 50 * GB, 86400 * 10, true, "有效", true, "", false, "续费", false},
        {"valid at exactly 80 %", 1, 100 * GB, 80 * GB, 86400 * 10, true, "有效", true, "您已使用了 80% 流量", true, "续费",
         false},
        {"valid at 85 %", 1, 100 * GB, 85 * GB, 86400 * 10, true, "有效", true, "您已使用了 85% 流量", true, "续费", false},
        {"used up with a reset price", 1, 100 * GB, 100 * GB, 86400 * 10, true, "流量已用完", false,
         "流量已用完，请购买重置包", true, "续费", true},
        {"used up without a reset price", 3, 100 * GB, 120 * GB, 86400 * 10, true, "流量已用完", false,
         "流量已用完，请升级套餐", false, "续费", true},
        {"used up with the shop off", 3, 100 * GB, 100 * GB, 86400 * 10, false, "流量已用完", false, "流量已用完", false,
         "", true},
        {"expired and used up", 1, 100 * GB, 100 * GB, -86400, true, "已过期", false, "流量已用完，请购买重置包", true,
         "续费", false},
        {"no limit", 1, 0, 70 * GB, 0, true, "有效", true, "", false, "续费", false},
        {"plan_id 0 is no plan", 0, 100 * GB, 10 * GB, 86400 * 10, true, "未订阅", false, "", false, "购买订阅", false},
        {"no plan at all", QVariant(), 0, 0, 0, true, "未订阅", false, "", false, "购买订阅", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shop(c.shopOn);
        // A default-constructed Json is null, which keeps the row without a plan apart from the
        // row with plan 0.
        demo()["plan_id"] = c.planId.isValid() ? FakeV2boardPanel::Json(c.planId.toLongLong()) : FakeV2boardPanel::Json();
        demo()["transfer_enable"] = c.limit;
        demo()["u"] = 0;
        demo()["d"] = c.used;
        demo()["expired_at"] = c.expiresIn == 0 ? FakeV2boardPanel::Json() : FakeV2boardPanel::Json(now + c.expiresIn);
        load();
        ProfileScreen page;
        EXPECT_EQ(page.displayName(), "演示用户");
        EXPECT_EQ(page.emailLine(), FakeV2boardPanel::demoEmail());
        EXPECT_EQ(page.statusText(), c.status);
        EXPECT_EQ(page.statusValid(), c.valid);
        EXPECT_EQ(page.showTrafficBanner(), !c.banner.isEmpty());
        if (!c.banner.isEmpty())
            EXPECT_EQ(page.trafficBanner(), c.banner);
        EXPECT_EQ(page.showResetTraffic(), c.resetTraffic);
        EXPECT_EQ(page.showShopActions(), !c.renewal.isEmpty());
        if (!c.renewal.isEmpty())
            EXPECT_EQ(page.renewalLabel(), c.renewal);
        EXPECT_EQ(page.showNewPeriod(), c.newPeriod);
        // The bounds matter in two rows: 120 of 100 GB would give 1.2 without a cap, and a limit
        // of 0 would divide by zero.
        EXPECT_GE(page.usageRatio(), 0.0);
        EXPECT_LE(page.usageRatio(), 1.0);
        EXPECT_TRUE(page.usedLine().startsWith("已用 "));
        EXPECT_TRUE(page.remainingLine().startsWith("剩余 "));
        // Compared with the provider's own text, because the date depends on when the test runs.
        EXPECT_EQ(page.expiryLine(), QStringLiteral("到期时间: ") + UserProvider::instance().expiryText());
        EXPECT_EQ(page.balanceLine(), "余额: ¥20.50");
        awaitTask(UserProvider::instance().logout());
    }
}

// The same button has two targets: with a plan it opens that plan's detail, without one it
// switches to the shop tab.
TEST_F(ProfileTest, RenewalAndResetGoThroughTheFrameAndNothingHappensWithoutOne)
{
    shop(true);
    demo()["d"] = 95 * GB;
    load();
    ProfileScreen page;
    page.tapRenewal();  // no frame: nothing, no crash
    FrameRecorder frame;
    page.setFrame(&frame);
    page.tapRenewal();
    page.tapResetTraffic();
    demo()["plan_id"] = 0;
    // The page reads the account from the provider, so the same page object follows the new plan
    // once this fetch is done.
    awaitTask(UserProvider::instance().fetchUserInfo());
    page.tapRenewal();
    // Four taps but three entries: the first tap came before the frame was set and left no trace,
    // not even a delayed one.
    EXPECT_EQ(frame.calls, (QStringList{"openShopPlanDetail 1", "openShopResetTraffic", "switchTab 1"}));
}

TEST_F(ProfileTest, SettingsRowsAndTheMoreSummary)
{
    load();
    ProfileScreen page;
    // Reads the rows anew on each call, so one page can be checked against several configurations
    // in turn.
    const auto titles = [&] {
        QStringList list;
        for (const QVariant& row : page.settingsRows())
            list << row.toMap().value("title").toString();
        return list;
    };

    // One local copy carries through the whole test: each later useConfig() builds on the changes
    // made before it. The switches are set explicitly first, so the expected rows do not depend on
    // the defaults.
    AppConfig config = AppConfigService::instance().config();
    config.panelType = PanelType::quorrel;
    config.features = FeaturesConfig{};
    config.features.giftcard = false;
    config.features.ticket = false;
    config.features.deleteAccount = false;
    config.features.trafficDetail = true;
    config.features.invite = true;
    config.telegram = TelegramConfig{};
    config.officialWebsites.clear();
    AppConfigService::instance().useConfig(config);
    EXPECT_EQ(titles(), (QStringList{"切换主题", "订单记录", "流量明细", "邀请返利", "通知与设置", "更多"}));
    EXPECT_EQ(ProfileScreen::moreItemsSummary(), "高阶功能、关于");

    config.features.giftcard = true;  // four names: the fourth gives way to "等"
    AppConfigService::instance().useConfig(config);
    EXPECT_EQ(ProfileScreen::moreItemsSummary(), "礼品卡、高阶功能、关于");
    config.features.depositAmounts = QList<qint64>{1000};
    config.features.ticket = true;
    AppConfigService::instance().useConfig(config);
    // Five names qualify here: gift card, deposit, tickets, advanced features and about. The first
    // three are shown and "等" stands for the rest.
    EXPECT_EQ(ProfileScreen::moreItemsSummary(), "礼品卡、充值、工单等");
    config.features.depositAmounts.reset();
    config.features.ticket = false;
    config.telegram.channelUrl = QStringLiteral("https://t.me/c");
    AppConfigService::instance().useConfig(config);
    EXPECT_EQ(ProfileScreen::moreItemsSummary(), "礼品卡、频道、高阶功能等");

    // Telegram: bound, bindable, or mail only.
    demo()["telegram_id"] = 42;
    awaitTask(UserProvider::instance().fetchUserInfo());
    EXPECT_EQ(page.notificationSubtitle(), "Telegram 已绑定");
    // An id of 0 counts as not bound. Whether binding is then offered is the provider's decision,
    // so the expected text asks it too.
    demo()["telegram_id"] = 0;
    awaitTask(UserProvider::instance().fetchUserInfo());
    EXPECT_EQ(page.notificationSubtitle(), UserProvider::instance().canBindTelegram() ? "邮件提醒、Telegram 绑定" : "邮件提醒设置");
    config.telegram.binding = false;
    AppConfigService::instance().useConfig(config);
    EXPECT_EQ(page.notificationSubtitle(), "邮件提醒设置");

    // No notification row on an SSPanel Metron panel.
    config.panelType = PanelType::sspanelMetron;
    AppConfigService::instance().useConfig(config);
    EXPECT_FALSE(titles().contains("通知与设置"));
}

// Three taps must pass through three different modes and return to the first, which also leaves
// the shared provider as it was found.
TEST_F(ProfileTest, ThemeRowCyclesTheModeAndNamesIt)
{
    ThemeProvider& theme = ThemeProvider::instance();
    const ThemeProvider::ThemeMode before = theme.effectiveThemeMode();
    ProfileScreen page;
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        seen << page.themeSubtitle();
        page.tapSetting(QStringLiteral("theme"));
    }
    // The mode at the start is not known, so the texts are sorted and compared as a set.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"当前：浅色模式", "当前：深色模式", "当前：跟随系统"}));
    EXPECT_EQ(theme.effectiveThemeMode(), before);
}

TEST_F(ProfileTest, TrafficRenewalAsksFirstAndReportsTheOutcome)
{
    wireProxyServices();
    demo()["d"] = 100 * GB;
    load();
    ProfileScreen page;
    const QString path = QStringLiteral("/api/v1/user/newPeriod");

    // Kept as a task and not awaited yet: the coroutine stops at the dialog, and awaiting it here
    // would block the test before it could choose an answer.
    auto cancelled = page.resetTrafficPeriod();
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
    EXPECT_EQ(DialogService::instance().request(DialogService::instance().topId()).title, "流量续期");
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("取消")));
    awaitTask(std::move(cancelled));
    // Cancelling must end before the request, not merely hide its result.
    EXPECT_EQ(panel.countTo(path), 0);

    // The call runs up to the dialog before it returns, so the choice on the next line can be made
    // without waiting.
    auto renewing = page.resetTrafficPeriod();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确认续期")));
    awaitTask(std::move(renewing));
    EXPECT_EQ(panel.countTo(path), 1);
    EXPECT_EQ(toasts(), (QStringList{"正在处理...", "流量已重置！"}));

    // Clears the texts of the renewal that succeeded, so the list below holds the refused one
    // alone. There the panel's own message takes the place of the success text.
    ToastService::instance().reset();
    panel.route(QStringLiteral("POST"), path, FakePanel::v2Error(QStringLiteral("本月已续期")));
    auto refused = page.resetTrafficPeriod();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确认续期")));
    awaitTask(std::move(refused));
    EXPECT_EQ(toasts(), (QStringList{"正在处理...", "本月已续期"}));
}

TEST_F(ProfileTest, LogoutEndsOnTheLoginPageAloneWithEverythingSignedOut)
{
    wireProxyServices();
    load();
    // Two pages are stacked first, so that finding the login page alone shows that the whole stack
    // was replaced.
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    NavigationService::instance().pushNamed(QStringLiteral("/more-options"));
    ProfileScreen page;
    awaitTask(page.logout());
    EXPECT_FALSE(page.isLoggingOut());
    EXPECT_EQ(pages(), QStringList{"/login"});
    EXPECT_FALSE(UserProvider::instance().hasUser());
    EXPECT_FALSE(awaitTask(TokenService::instance().getToken()).has_value());
    // The history still holds the loading toast; the check after it makes sure the toast is no
    // longer on screen.
    EXPECT_EQ(toasts(), QStringList{"正在退出..."});
    EXPECT_FALSE(ToastService::instance().visible());
}

TEST_F(ProfileTest, TheTourRunsOnceOnTheFirstVisitAndRemembersItsSteps)
{
    AppConfig config = AppConfigService::instance().config();
    config.customerService.crisp.websiteId = QStringLiteral("site-1");
    config.customerService.showFirstTimeGuide = true;
    AppConfigService::instance().useConfig(config);

    ProfileScreen page;
    page.onPageVisible();
    // Set during the call itself, while the steps may arrive later and are waited for.
    EXPECT_TRUE(page.hasCheckedGuide());
    EXPECT_TRUE(waitUntil([&] { return !page.tourSteps().isEmpty(); }));
    EXPECT_EQ(page.tourSteps(), QStringList{"customerService"});
    // The flag is stored when the step is offered, before the user moves on, so closing the app in
    // the middle of the tour does not bring it back.
    EXPECT_EQ(Preferences::instance().getBool(QStringLiteral("customer_service_guide_shown")), true);
    page.nextTourStep();
    EXPECT_TRUE(page.tourSteps().isEmpty());

    // Later visits of the tab only log; a new page finds the step already shown.
    page.onPageVisible();
    spinFor(50ms);
    EXPECT_TRUE(page.tourSteps().isEmpty());
    // A new page has made no check of its own yet, so it is the stored flag that keeps the tour
    // away here.
    ProfileScreen again;
    again.onPageVisible();
    spinFor(50ms);
    EXPECT_TRUE(again.tourSteps().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[ProfileScreen] 客服引导已显示过: true")));

    // With the guide switched off the customer-service step is never offered.
    Preferences::instance().remove(QStringLiteral("customer_service_guide_shown"));
    config.customerService.showFirstTimeGuide = false;
    AppConfigService::instance().useConfig(config);
    ProfileScreen off;
    off.onPageVisible();
    spinFor(50ms);
    EXPECT_TRUE(off.tourSteps().isEmpty());
    // A step that was not offered must not be marked as shown, or turning the guide on later would
    // have no effect.
    EXPECT_FALSE(Preferences::instance().getBool(QStringLiteral("customer_service_guide_shown")).value_or(false));
}

}  // namespace profile_screen_test

#include "profile_screen_test.moc"
