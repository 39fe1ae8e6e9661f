// The more-options page: its tiles per panel type, feature switch and configuration, the official
// sites and outside links, the pages whose result refreshes the user, and the two procedures at its
// end: deleting the account (two dialogs, the typed phrase) and clearing the cache (the full reload).

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "module/qml_modules.h"
#include "panel/token_service.h"
#include "platform/url_launcher.h"
#include "proxy/proxy_wiring.h"
#include "screens/account/more_options.h"
#include "screens_test_support.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

#include <memory>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace more_options_test {

// Drives the more-options page mostly without its view: tests apply a configuration, call a page
// action and follow it through the shared dialog, navigation and toast services. An action that
// asks something is a coroutine, so a test starts it, keeps the task, answers the dialog and only
// then awaits the task. Opened addresses, the cache reload and the cookie clearing go through
// replaceable hooks, while account requests go to the fake panel. The hooks are process-wide, so
// the fixture removes them after a test. The last test loads the QML body of the final delete
// dialog and types into it.
QStringList titles()
{
    QStringList list;
    for (const MoreOptions::Entry& entry : MoreOptions::visibleEntries())
        list << entry.title;
    return list;
}

// Builds a site entry. An empty name leaves the name field untouched, which is how the tests get a
// site without a name, while an empty url is stored as it is.
OfficialWebsite site(const QString& name, const QString& url, bool showInMenu = true)
{
    OfficialWebsite website;
    if (!name.isEmpty())
        website.name = name;
    website.url = url;
    website.showInMenu = showInMenu;
    return website;
}

// Base for the page's tests: no dialog is open at the start, and an address the page opens lands
// in a list instead of a browser. Tile tests start from quiet(), which turns the optional tiles
// off, and switch on just what they check.
class MoreOptionsTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DialogService::instance().reset();
        // The handler captures this fixture and reports success to the page. TearDown has to
        // remove it before the fixture is gone.
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });
    }
    void TearDown() override
    {
        awaitTask(UserProvider::instance().logout());  // no sign-in left for the next test
        UrlLauncher::setHandler({});
        // Hooks set by the clear-cache tests capture the fixture or locals of a test body; an
        // empty function removes them before the next test.
        MoreOptions::setCacheReloader({});
        MoreOptions::setCookieClearer({});
        DialogService::instance().reset();
        ScreenTest::TearDown();
    }

    // Every optional switch off, on a panel type that offers everything.
    static AppConfig quiet(PanelType type = PanelType::quorrel)
    {
        // A copy of the current configuration: fields not touched below keep their values, and
        // nothing takes effect until apply().
        AppConfig config = AppConfigService::instance().config();
        config.panelType = type;
        FeaturesConfig& f = config.features;
        f.giftcard = false;
        f.depositAmounts.reset();
        f.ticket = false;
        f.changePassword = false;
        f.deleteAccount = false;
        config.telegram.groupUrl.reset();
        config.telegram.channelUrl.reset();
        config.officialWebsites.clear();
        return config;
    }
    static void apply(const AppConfig& config) { AppConfigService::instance().useConfig(config); }

    void signIn()
    {
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        ASSERT_TRUE(UserProvider::instance().user());
    }
    // Waits for the newest dialog to be one with this title and gives its id.
    int dialogTitled(const QString& title)
    {
        DialogService& dialogs = DialogService::instance();
        // Page actions open their dialogs from coroutines, so the dialog may come later. Id 0
        // means that no dialog is open and is ruled out first, before a request is looked up. If
        // the wait runs out, the test fails but still gets the current top id, which may be 0.
        EXPECT_TRUE(waitUntil([&] { return dialogs.topId() != 0 && dialogs.request(dialogs.topId()).title == title; }))
            << title.toStdString();
        return dialogs.topId();
    }

    QStringList opened;
};

TEST_F(MoreOptionsTest, TilesFollowPanelTypeFeaturesAndConfiguration)
{
    struct Case {
        const char* name;
        std::function<void(AppConfig&)> change;
        QStringList expected;
    };
    // Expected titles are compared as whole lists, so a case checks the order of the tiles as well
    // as their presence. 高阶功能, 关于 and 清除缓存 remain in each case; with everything on, eight more
    // join them to make eleven.
    const Case cases[] = {
        {"nothing optional", [](AppConfig&) {}, {"高阶功能", "关于", "清除缓存"}},
        {"password and deletion",
         [](AppConfig& c) {
             c.features.changePassword = true;
             c.features.deleteAccount = true;
         },
         {"高阶功能", "关于", "修改密码", "清除缓存", "删除账户"}},
        {"everything",
         [](AppConfig& c) {
             c.features.giftcard = true;
             c.features.depositAmounts = QList<qint64>{1000};
             c.features.ticket = true;
             c.features.changePassword = true;
             c.features.deleteAccount = true;
             c.telegram.groupUrl = QStringLiteral("https://t.me/group");
             c.telegram.channelUrl = QStringLiteral("https://t.me/channel");
             c.officialWebsites = {site("主站", "https://a.example")};
         },
         {"礼品卡", "余额充值", "我的工单", "Telegram 群组", "Telegram 频道", "官网", "高阶功能", "关于", "修改密码",
          "清除缓存", "删除账户"}},
        {"an empty group link hides only the group",
         [](AppConfig& c) {
             // Set but empty, unlike the unset value from quiet(); both must hide the tile.
             c.telegram.groupUrl = QString();
             c.telegram.channelUrl = QStringLiteral("https://t.me/channel");
         },
         {"Telegram 频道", "高阶功能", "关于", "清除缓存"}},
        {"sites without a url or hidden from the menu do not count",
         [](AppConfig& c) { c.officialWebsites = {site("A", ""), site("B", "https://b.example", false)}; },
         {"高阶功能", "关于", "清除缓存"}},
        {"a plain v2board panel offers no gift cards or deletion",
         [](AppConfig& c) {
             // Both switches are on, yet neither tile appears: the panel type has to offer the
             // feature as well.
             c.panelType = PanelType::v2board;
             c.features.giftcard = true;
             c.features.deleteAccount = true;
         },
         {"高阶功能", "关于", "清除缓存"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh quiet configuration, so switches from the case before do not
        // carry over.
        AppConfig config = quiet();
        c.change(config);
        apply(config);
        EXPECT_EQ(titles(), c.expected);
    }

    // Only the deletion is drawn in danger style.
    AppConfig config = quiet();
    config.features.deleteAccount = true;
    config.features.changePassword = true;
    apply(config);
    for (const MoreOptions::Entry& entry : MoreOptions::visibleEntries())
        EXPECT_EQ(entry.danger, entry.key == QLatin1String("deleteAccount")) << entry.key.toStdString();
}

TEST_F(MoreOptionsTest, GiftCardSubtitleByPanelTypeAndSiteSubtitleByCount)
{
    EXPECT_EQ(MoreOptions::giftCardSubtitle(PanelType::xboard), "通用卡、套餐卡、盲盒卡");
    EXPECT_EQ(MoreOptions::giftCardSubtitle(PanelType::v2boardRuel), "余额、流量、时长、套餐");
    EXPECT_EQ(MoreOptions::giftCardSubtitle(PanelType::quorrel), "余额、流量、时长、套餐");
    EXPECT_EQ(MoreOptions::giftCardSubtitle(PanelType::v2board), "兑换卡密获取权益");
    EXPECT_EQ(MoreOptions::giftCardSubtitle(PanelType::sspanelMetron), "兑换卡密获取权益");

    AppConfig config = quiet(PanelType::xboard);
    config.features.giftcard = true;
    config.officialWebsites = {site("", "https://only.example")};
    apply(config);
    const QList<MoreOptions::Entry> entries = MoreOptions::visibleEntries();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0].subtitle, "通用卡、套餐卡、盲盒卡");
    EXPECT_EQ(entries[1].subtitle, "官网");  // one site without a name

    EXPECT_EQ(MoreOptions::officialSiteSubtitle({site("A", "https://a"), site("B", "https://b"), site("C", "https://c")}),
              "3个可用站点");
}

TEST_F(MoreOptionsTest, OneSiteOpensAtOnceSeveralOfferThePickerInOrder)
{
    AppConfig config = quiet();
    config.officialWebsites = {site("主站", "https://one.example")};
    apply(config);
    MoreOptions page;
    awaitTask(page.openOfficialSite());
    EXPECT_EQ(opened, QStringList{"https://one.example"});
    EXPECT_EQ(DialogService::instance().topId(), 0);

    opened.clear();
    config.officialWebsites = {site("主站", "https://one.example"), site("hidden", "https://x.example", false),
                               site("备用", "https://two.example")};
    apply(config);
    // Not awaited yet: the task ends only after the picker is closed, so the answer has to come
    // first.
    auto picking = page.openOfficialSite();
    const int picker = dialogTitled(QStringLiteral("选择官网"));
    const DialogRequest request = DialogService::instance().request(picker);
    EXPECT_TRUE(request.bottomSheet);
    const QVariantList rows = request.properties.value("sites").toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("name").toString(), "主站");
    EXPECT_EQ(rows[1].toMap().value("url").toString(), "https://two.example");
    // The answer is an index into the rows shown, not into the configuration. The hidden site is
    // left out, so row 1 is 备用, the third configured site.
    DialogService::instance().answer(picker, 1);
    awaitTask(std::move(picking));
    EXPECT_EQ(opened, QStringList{"https://two.example"});

    // Dismissed: nothing opens.
    opened.clear();
    auto dismissed = page.openOfficialSite();
    DialogService::instance().dismiss(dialogTitled(QStringLiteral("选择官网")));
    awaitTask(std::move(dismissed));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MoreOptionsTest, OutsideLinksOpenOnlyWebAddresses)
{
    // launchExternalUrl has to turn these down before the handler is called, including the
    // Telegram app's own tg scheme.
    for (const char* url : {"javascript:alert(1)", "", "file:///etc/passwd", "tg://resolve?domain=x", "not a url"})
        MoreOptions::launchExternalUrl(QString::fromUtf8(url));
    EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
    MoreOptions::launchExternalUrl(QStringLiteral("https://t.me/group"));
    EXPECT_EQ(opened, QStringList{"https://t.me/group"});
}

TEST_F(MoreOptionsTest, OnlyAGiftCardPageClosedWithTrueRefreshesTheUser)
{
    signIn();
    MoreOptions page;
    const QString infoPath = QStringLiteral("/api/v1/user/info");
    struct Case {
        QVariant result;
        bool refreshes;
    };
    // The result has to be a boolean true. The number 1 would convert to true, yet it must not
    // refresh, so a plain toBool() on the result is not enough.
    for (const Case& c : {Case{QVariant(), false}, Case{QVariant(false), false}, Case{QVariant(1), false},
                          Case{QVariant(true), true}}) {
        SCOPED_TRACE(c.result.toString().toStdString());
        NavigationService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/more-options"));
        // The panel's counter runs on across cases and already includes the fetch from signIn(),
        // so each case compares with its own starting value.
        const int before = panel.countTo(infoPath);
        auto opening = page.openPageForResult(QStringLiteral("/gift-card"));
        EXPECT_EQ(pages().last(), "/gift-card");
        NavigationService::instance().pop(c.result);
        awaitTask(std::move(opening));
        if (c.refreshes)
            EXPECT_TRUE(waitUntil([&] { return panel.countTo(infoPath) > before; }));
        // A refresh still in progress would otherwise run into the next case and disturb its
        // count.
        waitUntil([] { return !UserProvider::instance().isLoading(); });
        EXPECT_EQ(panel.countTo(infoPath) > before, c.refreshes);
    }
}

TEST_F(MoreOptionsTest, DeleteAccountAsksTwiceAndAcceptsOnlyTheTypedPhrase)
{
    wireProxyServices();
    signIn();
    AppConfig config = quiet();
    config.features.deleteAccount = true;
    apply(config);
    NavigationService::instance().resetTo(QStringLiteral("/more-options"));
    const QString deletePath = QStringLiteral("/api/v1/user/deleteAccount");
    // Held by pointer, so that the panel's handler can destroy the page in the middle of the third
    // run.
    auto page = std::make_unique<MoreOptions>();

    // A tap outside the warning ends it; so does "取消" in the final dialog.
    auto first = page->deleteAccount();
    const int warning = dialogTitled(QStringLiteral("删除账户"));
    EXPECT_TRUE(DialogService::instance().request(warning).message.startsWith("此操作将永久删除您的账户和所有相关数据"));
    DialogService::instance().dismiss(warning);
    awaitTask(std::move(first));

    auto second = page->deleteAccount();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("继续")));
    const int final = dialogTitled(QStringLiteral("最终确认"));
    const DialogRequest request = DialogService::instance().request(final);
    EXPECT_FALSE(request.dismissible);
    EXPECT_EQ(request.properties.value("phrase").toString(), "wddpbcq lnwmbaomzzugut");
    DialogService::instance().dismiss(final);  // a tap outside changes nothing
    EXPECT_EQ(DialogService::instance().topId(), final);
    DialogService::instance().answer(final, false);
    awaitTask(std::move(second));
    EXPECT_EQ(panel.countTo(deletePath), 0);
    EXPECT_TRUE(UserProvider::instance().hasUser());

    // Both confirmed, and the page closed while the panel deletes: the sign-out still runs to its end.
    panel.route(QStringLiteral("POST"), deletePath, [&page](const RecordedRequest&) {
        // The page goes away while deleteAccount() is waiting for the panel's reply. The rest of
        // that coroutine must not use the page object any more, or it would touch freed memory.
        page.reset();
        return FakePanel::v2Data(true);
    });
    auto third = page->deleteAccount();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("继续")));
    const int confirm = dialogTitled(QStringLiteral("最终确认"));
    // The answer true takes the place of the confirm button; the phrase check in the dialog body
    // has a test of its own at the end.
    DialogService::instance().answer(confirm, true);
    awaitTask(std::move(third));
    EXPECT_FALSE(page);
    // Waits for the sign-out as well as the request, so that the user and the token are checked
    // only after it has ended.
    EXPECT_TRUE(waitUntil([&] { return panel.countTo(deletePath) == 1 && !UserProvider::instance().isSigningOut(); }));
    EXPECT_FALSE(UserProvider::instance().hasUser());
    EXPECT_FALSE(awaitTask(TokenService::instance().getToken()).has_value());
    EXPECT_EQ(pages(), QStringList{"/more-options"});  // no page left to navigate from
}

TEST_F(MoreOptionsTest, DeleteAccountRefusedByThePanelKeepsTheUserAndThePage)
{
    wireProxyServices();
    signIn();
    AppConfig config = quiet();
    config.features.deleteAccount = true;
    apply(config);
    MoreOptions page;

    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/deleteAccount"),
                FakePanel::v2Error(QStringLiteral("请先处理未完成的订单")));
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    NavigationService::instance().pushNamed(QStringLiteral("/more-options"));
    auto refused = page.deleteAccount();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("继续")));
    DialogService::instance().answer(dialogTitled(QStringLiteral("最终确认")), true);
    awaitTask(std::move(refused));
    EXPECT_EQ(toasts().last(), "请先处理未完成的订单");
    EXPECT_TRUE(UserProvider::instance().hasUser());
    EXPECT_EQ(pages(), (QStringList{"/main", "/more-options"}));
}

TEST_F(MoreOptionsTest, DeleteAccountAcceptedEndsOnTheLoginPageAlone)
{
    wireProxyServices();
    signIn();
    AppConfig config = quiet();
    config.features.deleteAccount = true;
    apply(config);
    MoreOptions page;
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    NavigationService::instance().pushNamed(QStringLiteral("/more-options"));
    auto deleting = page.deleteAccount();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("继续")));
    DialogService::instance().answer(dialogTitled(QStringLiteral("最终确认")), true);
    awaitTask(std::move(deleting));
    EXPECT_EQ(pages(), QStringList{"/login"});
    EXPECT_FALSE(UserProvider::instance().hasUser());
    // No route is replaced in this test, so the fake panel's own handling has to remove the
    // account.
    EXPECT_FALSE(panel.hasAccount(FakeV2boardPanel::demoEmail()));
}

// Adds a replaceable reload to the page's fixture, so that clearing the cache can be checked for
// success and failure without loading a real configuration.
class ClearCacheTest : public MoreOptionsTest {
protected:
    // A reload that answers this outcome and counts its runs.
    void reloadGives(bool outcome)
    {
        // The lambda is a coroutine, and its captures live in the function object, not in the
        // coroutine frame. The hook must therefore stay in place until a started reload has ended,
        // which is one reason to await clearCache() before a test returns.
        MoreOptions::setCacheReloader([this, outcome]() -> QCoro::Task<bool> {
            ++reloads;
            co_return outcome;
        });
    }
    int reloads = 0;
};

TEST_F(ClearCacheTest, ConfirmedClearingReloadsAndRestartsAtTheGate)
{
    reloadGives(true);
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    NavigationService::instance().pushNamed(QStringLiteral("/more-options"));
    MoreOptions page;

    // Cancelled or dismissed: nothing happens.
    auto cancelled = page.clearCache();
    const int dialog = dialogTitled(QStringLiteral("清除缓存"));
    EXPECT_EQ(DialogService::instance().request(dialog).message, "清除缓存后将重启应用。\n\n您的登录状态将保留。");
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("取消")));
    awaitTask(std::move(cancelled));
    EXPECT_EQ(reloads, 0);

    auto clearing = page.clearCache();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确认清除")));
    awaitTask(std::move(clearing));
    EXPECT_EQ(reloads, 1);
    // Two toasts in this order: progress at the start, success once the reload is done.
    EXPECT_EQ(toasts(), (QStringList{"正在清除...", "缓存已清除"}));
    EXPECT_EQ(ToastService::instance().kind(), ToastService::Success);
    EXPECT_EQ(pages(), QStringList{"/"});
}

TEST_F(ClearCacheTest, CookiesAreClearedFirstAndTheirFailureStopsNothing)
{
    reloadGives(true);
    QStringList steps;
    MoreOptions::setCacheReloader([&steps]() -> QCoro::Task<bool> {
        steps << QStringLiteral("reload");
        co_return true;
    });
    MoreOptions::setCookieClearer([&steps]() -> QCoro::Task<bool> {
        steps << QStringLiteral("cookies");
        throw std::runtime_error("not supported");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and thrown where the task is awaited. Without this line the call itself would
        // throw.
        co_return false;
    });
    MoreOptions page;
    auto clearing = page.clearCache();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确认清除")));
    awaitTask(std::move(clearing));
    EXPECT_EQ(steps, (QStringList{"cookies", "reload"}));
    EXPECT_EQ(toasts().last(), "缓存已清除");
}

TEST_F(ClearCacheTest, AFailedReloadIsReportedAsAFailure)
{
    reloadGives(false);
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    NavigationService::instance().pushNamed(QStringLiteral("/more-options"));
    MoreOptions page;
    auto clearing = page.clearCache();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确认清除")));
    awaitTask(std::move(clearing));
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(toasts().contains("缓存已清除")) << toasts().join(", ").toStdString();
    EXPECT_EQ(toasts().last(), "清除缓存失败，配置重载失败，请稍后重试");
    EXPECT_TRUE(log.contains(QStringLiteral("[MoreOptions] 清除缓存失败: 配置重载失败")));
    // The restart at the gate happens even though the reload failed.
    EXPECT_EQ(pages(), QStringList{"/"});

    // A reload that throws counts the same.
    MoreOptions::setCacheReloader([]() -> QCoro::Task<bool> {
        throw std::runtime_error("磁盘已满");
        co_return true;
    });
    // Both failures show the same toast text, so the first one is removed before the second run.
    ToastService::instance().reset();
    auto throwing = page.clearCache();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确认清除")));
    awaitTask(std::move(throwing));
    EXPECT_EQ(toasts().last(), "清除缓存失败，配置重载失败，请稍后重试");
    // The cause goes to the log; the toast keeps its general text.
    EXPECT_TRUE(log.contains(QStringLiteral("[MoreOptions] 清除缓存失败: 磁盘已满")));
}

// The final delete dialog's body as the user sees it: "确认删除" works only with the phrase typed
// exactly.
TEST_F(MoreOptionsTest, TheConfirmButtonFollowsTheTypedTextCharacterForCharacter)
{
    // Qt Quick Controls fixes its style when the first QML with controls is loaded, so this has to
    // come before the engine creates anything.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(MoreOptions::kDeleteConfirmPage));
    // Initial properties are in place before the component is completed, so bindings on the phrase
    // see it from the start. The body is tested alone, and dialog id 0 belongs to no open dialog.
    std::unique_ptr<QObject> body(component.createWithInitialProperties(
        {{QStringLiteral("phrase"), MoreOptions::kDeletePhrase}, {QStringLiteral("dialogId"), 0}}));
    ASSERT_NE(body, nullptr) << component.errorString().toStdString();
    // Found by objectName, so these two names are a contract with the QML page.
    auto* field = body->findChild<QObject*>(QStringLiteral("phraseField"));
    auto* confirm = body->findChild<QObject*>(QStringLiteral("confirmDelete"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(confirm, nullptr);
    struct Case {
        QString typed;
        bool enabled;
    };
    // Four near misses: a space at the end, an ideographic space (U+3000) in the middle, no space,
    // and capitals. The comparison may therefore neither trim, nor fold case, nor treat different
    // spaces as equal.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("wddpbcq lnwmbaomzzugut "), false},
        {QStringLiteral("wddpbcq\u3000lnwmbaomzzugut"), false},
        {QStringLiteral("wddpbcqlnwmbaomzzugut"), false},
        {QStringLiteral("WDDPBCQ LNWMBAOMZZUGUT"), false},
        {QStringLiteral("wddpbcq lnwmbaomzzugut"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        field->setProperty("text", c.typed);
        EXPECT_EQ(confirm->property("enabled").toBool(), c.enabled);
    }
}

}  // namespace more_options_test
