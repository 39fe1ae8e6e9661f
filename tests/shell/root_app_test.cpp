// The root application: the real root view (Main.qml) through QQmlApplicationEngine on an offscreen
// window, with pages of the test's own behind the named routes, and the configuration served by a fake
// object-storage server on loopback.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config_service.h"
#include "config/asset_bundle.h"
#include "config/config.h"
#include "fakes/fake_http_server.h"
#include "module/qml_modules.h"
#include "panel/auth_service.h"
#include "panel/network_service.h"
#include "panel/panel_wiring.h"
#include "platform/url_launcher.h"
#include "proxy/core_warning_stream.h"
#include "shell/root_app.h"
#include "shell/startup_state.h"
#include "state/theme_provider.h"
#include "state/vemra_theme.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// Fixture for tests that run the root view against process-wide services. A test first serves its
// configuration document, then calls startRoot(), since the view checks the loaded configuration
// as it starts. Several hooks installed here capture this object, so TearDown() has to remove
// them.
class RootAppTest : public AppTest {
protected:
    void SetUp() override
    {
        // Qt Quick Controls takes its style when it is first loaded, so the name is set before any
        // QML is read.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        // As the module start-up does: a lost session returns to "/login".
        wirePanelServices();
        AuthService::instance().setLoginNavigator([] { return RootApp::showLoginAfterLostSession(); });
        DialogService::instance().reset();
        NavigationService::instance().reset();
        // The lambda reads the member at call time, so a test can change systemDark midway and the
        // next query sees the new value.
        RootApp::setSystemDarkProvider([this] { return systemDark; });
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });

        // Configuration from a fake object store; no local asset, no DNS.
        storage.start();
        Config::Settings settings = Config::defaultSettings();
        settings.sourceUrls = storage.baseUrl() + QStringLiteral("/app/c.dat");
        settings.dohResolvers = {};
        settings.fetchTimeout = 2000ms;
        Config::setSettings(settings);
        const QString assets = folders.root() + QStringLiteral("/assets-root");
        QDir().mkpath(assets + QStringLiteral("/assets/data"));
        AssetBundle::setRoot(assets);

        // The pages behind the routes: each names itself.
        const QString pages = folders.root() + QStringLiteral("/pages");
        QDir().mkpath(pages);
        QHash<QString, QUrl> routes;
        // The route on the left is what the navigator is asked for; the name on the right becomes
        // both the file name and the page's objectName. "/forgot-password" leads to
        // forgotPassword.qml, and shownPage() then returns "forgotPassword".
        for (const auto& [route, name] : {std::pair{"/", "authChecker"}, {"/login", "login"}, {"/register", "register"},
                                          {"/forgot-password", "forgotPassword"}, {"/main", "main"}, {"/about", "about"}}) {
            const QString file = pages + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".qml");
            writePage(file, name);
            routes.insert(QString::fromLatin1(route), QUrl::fromLocalFile(file));
        }
        RootApp::setRouteTable(routes);
    }

    void TearDown() override
    {
        // The login navigator goes first, then the engine, which destroys the root window it
        // created; the view is therefore gone before the route table, the dark provider and the
        // URL handler are taken away.
        AuthService::instance().setLoginNavigator(nullptr);
        engine.reset();
        DialogService::instance().reset();
        NavigationService::instance().reset();
        RootApp::setRouteTable({});
        RootApp::setSystemDarkProvider({});
        UrlLauncher::setHandler({});
        Config::resetSettings();
        AssetBundle::setRoot(QString());
    }

    // For the name "login" the file holds an Item with objectName "login"; the line break in the
    // text separates the two members, so no semicolon is needed. The file is closed when out
    // leaves scope, before the route is used.
    static void writePage(const QString& file, const char* name)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("import QtQuick\nItem { objectName: \"") + name + "\"\n"
                  "property int argumentCount: 0 }\n");
    }

    // The route is registered before init() because init() fetches the document; awaitTask()
    // returns once the load has finished, so callers can check the failed sections straight
    // afterwards.
    void serveDocument(const Json& document)
    {
        storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), FakeResponse::json(document));
        awaitTask(AppConfigService::instance().init());
    }

    // Loads the root view the way the client does, once the start-up has released the first frame.
    void startRoot()
    {
        StartupState::instance().setUiReady();
        StartupState::instance().releaseFrame();
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QString::fromLatin1(kMainQmlUrl)));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // An exposed window does not yet mean an attached RootApp, so the helper waits for both
        // before a test sends warnings or reads the theme.
        ASSERT_TRUE(waitUntil([this] { return rootApp() && rootApp()->isAttached(); }, 2s));
    }

    // findChild() searches the window's object tree by type; null is returned before the window is
    // set or while no RootApp exists, which lets startRoot() poll it.
    RootApp* rootApp() const { return window ? window->findChild<RootApp*>() : nullptr; }

    // The colour of the page background under every page.
    QColor background() const
    {
        auto* item = window->findChild<QQuickItem*>(QStringLiteral("themeBackground"));
        return item ? item->property("color").value<QColor>() : QColor();
    }

    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        // Parent first, then the subtree of every child in turn. The walk follows childItems(),
        // the visual tree, so it also reaches items whose QObject parent lies elsewhere.
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }

    QQuickItem* visibleText(const QString& text) const
    {
        // The text has to match in full, and isVisible() is false as well for an item inside a
        // hidden parent, so text in a hidden layer is passed over.
        for (QQuickItem* item : allItems(window->contentItem())) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    }

    // The visible text once the dialog layer has drawn it (the layer loads beside the start-up, so the
    // first dialog may come a moment after its request).
    QQuickItem* shownText(const QString& text) const
    {
        QQuickItem* found = nullptr;
        // The assignment inside the condition keeps the item found by the last poll; after 5
        // seconds without a match found is still null and the caller's null check reports it.
        waitUntil([&] { return (found = visibleText(text)) != nullptr; }, 5s);
        return found;
    }

    // The page the navigator shows on top.
    QString shownPage() const
    {
        // An empty string stands for no navigator or no page yet, so waitUntil() can poll this
        // from the start. With the fixture's own pages the result is the objectName from
        // writePage(), not the route.
        auto* navigator = window->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        if (!navigator)
            return QString();
        auto* top = navigator->property("currentItem").value<QQuickItem*>();
        return top ? top->objectName() : QString();
    }

    void tap(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        // The centre is mapped from item to window coordinates: an untransformed 100 x 40 button
        // at (50, 200) is clicked at (100, 220). The wait after it lets the click handlers and the
        // work they queue run.
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        spinFor(50ms);
    }

    void shoot(const char* name)
    {
        const QByteArray dir = qgetenv("PENDRIX_SHOT_DIR");
        if (!dir.isEmpty())
            window->grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }

    bool systemDark = true;
    QList<QUrl> opened;
    FakeHttpServer storage;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Points at the engine's first root object without owning it, so it is valid from startRoot()
    // until the engine is reset.
    QQuickWindow* window = nullptr;
};

// ---- configuration compatibility ----

// Three sections of this document cannot be read; `failing` of them are kept in.
Json documentWithFailedSections(int failing)
{
    Json document = {{"updateInfo", {{"latestVersion", "9.0.0"}, {"downloads", {{"windows", "https://downloads.example/setup.exe"}}}}}};
    const std::vector<std::pair<const char*, Json>> broken = {
        {"apiSettings", "text"}, {"preProxy", Json::array()}, {"panelType", 5}};
    // The sections are taken from the front: 2 breaks apiSettings and preProxy, 3 adds panelType.
    // failing must not exceed 3, the length of the list. updateInfo is readable in all cases and
    // supplies the download.
    for (int i = 0; i < failing; ++i)
        document[broken[i].first] = broken[i].second;
    return document;
}

// Two failures lie just below the limit that the next test reaches with three, so the pair pins
// the threshold from both sides.
TEST_F(RootAppTest, TwoFailedSectionsShowAndLogNothing)
{
    serveDocument(documentWithFailedSections(2));
    ASSERT_EQ(AppConfigService::instance().failedSectionCount(), 2);
    LogCapture log;
    startRoot();
    // Nothing signals that a dialog is not coming, so the test gives it a fixed 300 ms to appear.
    spinFor(300ms);
    EXPECT_FALSE(log.contains(QStringLiteral("[Main] ⚠️ 检测到配置不兼容")));
    EXPECT_FALSE(log.contains(QStringLiteral("[Main] 失败字段")));
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
}

TEST_F(RootAppTest, ThreeFailedSectionsLogBothLinesAndShowTheDarkDialogThatOnlyItsButtonsClose)
{
    serveDocument(documentWithFailedSections(3));
    ASSERT_EQ(AppConfigService::instance().failedSectionCount(), 3);
    // With the light mode in force, dark colours in the dialog can come from the dialog's own
    // values alone and not from the theme.
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    LogCapture log;
    startRoot();
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().size() == 1; }, 3s));
    // The request is open before the layer has drawn it, so the first text is awaited with
    // shownText(); after that visibleText() can look up the rest without waiting.
    ASSERT_NE(shownText(QStringLiteral("暂不更新")), nullptr);
    shoot("config_incompatible.png");

    EXPECT_EQ(log.count(QStringLiteral("[Main] ⚠️ 检测到配置不兼容，失败字段数: 3")), 1);
    const QStringList names = AppConfigService::instance().failedSectionNames();
    // The expected line is built from the service's own names, in its order, such as "[a, b, c]",
    // so the test does not fix the order in which sections fail.
    EXPECT_EQ(log.count(QStringLiteral("[Main] 失败字段: [") + names.join(QStringLiteral(", ")) + QLatin1Char(']')), 1);
    EXPECT_EQ(names.size(), 3);

    const DialogRequest request = DialogService::instance().request(DialogService::instance().topId());
    EXPECT_EQ(request.content, QUrl(RootApp::configIncompatibleDialogUrl));
    EXPECT_FALSE(request.dismissible);
    // Dark even though the theme in force is light.
    EXPECT_FALSE(ShellPalette::instance().dark());
    EXPECT_EQ(request.properties.value(QStringLiteral("panelColor")).value<QColor>(), QColor::fromRgba(0xFF1A1A2E));
    for (const char* text : {"发现新版本", "检测到服务器配置已更新，当前 App 版本可能无法正常使用部分功能。",
                             "建议您更新到最新版本，或联系客服获取帮助。", "联系客服", "立即更新", "暂不更新"})
        EXPECT_NE(visibleText(QString::fromUtf8(text)), nullptr) << text;
    QQuickItem* body = visibleText(QStringLiteral("建议您更新到最新版本，或联系客服获取帮助。"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->property("color").value<QColor>(), QColor::fromRgba(0xFFB3B3B3));
    EXPECT_EQ(visibleText(QStringLiteral("暂不更新"))->property("color").value<QColor>(), QColor::fromRgba(0xFF808080));

    // A tap outside leaves it open.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, 20));
    spinFor(50ms);
    EXPECT_EQ(DialogService::instance().openIds().size(), 1);

    // "立即更新" closes it and opens the configured download.
    tap(visibleText(QStringLiteral("立即更新")));
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().isEmpty(); }, 2s));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://downloads.example/setup.exe"))});

    // The check ran once: nothing comes back later.
    spinFor(200ms);
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("检测到配置不兼容")), 1);
}

TEST_F(RootAppTest, TheDialogAnswers)
{
    // The configured download is no web address, so it is never opened: "立即更新" says that there is none.
    // "联系客服" opens customer service once the dialog has closed; "暂不更新" only closes.
    serveDocument({{"apiSettings", "text"}, {"preProxy", Json::array()}, {"panelType", 5},
                   {"updateInfo", {{"latestVersion", "9.0.0"}, {"downloads", {{"windows", "file:///C:/Windows/setup.exe"}}}}}});
    startRoot();
    // The start-up check raises this dialog by itself. It is removed first so that the loop below
    // begins with none open and handles just the dialogs it asks for.
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().size() == 1; }, 3s));
    DialogService::instance().reset();
    int customerServiceOpened = 0;
    // The opener runs after the dialog has closed, which its own expectation checks at the moment
    // of the call. The counter lives in this test, so the opener is taken out again at the end.
    RootApp::setCustomerServiceOpener([&customerServiceOpened]() -> QCoro::Task<> {
        EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
        ++customerServiceOpened;
        co_return;
    });

    struct Case {
        const char* button;
        bool result;
        bool toast;
        int customerService;
    };
    // customerService is a running total, not a count for the single case: 0 after "暂不更新", 1 after
    // "联系客服", and still 1 after "立即更新". The result is false for customer service alone, and the
    // toast appears for the update alone because its address is not a web address.
    for (const Case& c : {Case{"暂不更新", true, false, 0}, Case{"联系客服", false, false, 1}, Case{"立即更新", true, true, 1}}) {
        ToastService::instance().dismiss(0);
        std::optional<bool> result;
        // The optional is passed as a parameter since the temporary lambda is gone once the
        // coroutine suspends. It stays empty while the dialog is open, so has_value() marks the
        // answer.
        [](std::optional<bool>& out) -> QCoro::Task<> { out = co_await RootApp::showConfigIncompatibleDialog(); }(result);
        tap(shownText(QString::fromUtf8(c.button)));
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 2s)) << c.button;
        EXPECT_EQ(*result, c.result) << c.button;
        EXPECT_EQ(ToastService::instance().hasShown(QStringLiteral("暂无可用的更新下载地址，请联系客服")), c.toast) << c.button;
        EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
        EXPECT_EQ(customerServiceOpened, c.customerService) << c.button;
    }
    EXPECT_TRUE(opened.isEmpty());
    RootApp::setCustomerServiceOpener({});
}

// ---- core warnings ----

TEST_F(RootAppTest, CoreWarningsShowTheCoreFileNameAfterTheLastBackslash)
{
    serveDocument({{"panelType", "v2board"}});
    startRoot();

    struct Case {
        std::optional<QString> corePath;
        QString shown;
    };
    // The backslash is the separator, so a path with forward slashes is shown whole. "C:\cores\"
    // has nothing after its last backslash and gives an empty name, as do an empty path and a
    // missing one.
    const Case cases[] = {
        {QStringLiteral("C:\\Program Files\\Larkvale\\data\\LarkvaleCore.exe"), QStringLiteral("LarkvaleCore.exe")},
        {QStringLiteral("LarkvaleCore_arm64.exe"), QStringLiteral("LarkvaleCore_arm64.exe")},
        {QStringLiteral("/opt/larkvale/LarkvaleCore"), QStringLiteral("/opt/larkvale/LarkvaleCore")},
        {QStringLiteral("C:\\cores\\"), QString()},
        {QString(), QString()},
        {std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        CoreWarning warning;
        if (c.corePath)
            warning = CoreWarning::antivirusBlocked(*c.corePath, 1, 120);
        CoreWarningStream::instance().add(warning);
        ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().size() == 1; }, 2s));
        const DialogRequest request = DialogService::instance().request(DialogService::instance().topId());
        EXPECT_EQ(request.content, QUrl(RootApp::antivirusWarningDialogUrl));
        EXPECT_FALSE(request.dismissible);
        const QString step = QStringLiteral("1. 将 \"") + c.shown + QStringLiteral("\" 添加到杀毒软件白名单");
        EXPECT_NE(shownText(step), nullptr) << step.toStdString();
        for (const char* text : {"核心启动失败", "检测到核心进程无法正常启动，可能被杀毒软件拦截。", "请尝试以下操作：",
                                 "2. 暂时关闭杀毒软件后重试", "3. 以管理员身份运行本应用", "如果问题持续，请联系客服获取帮助"})
            EXPECT_NE(visibleText(QString::fromUtf8(text)), nullptr) << text;
        if (c.shown == QStringLiteral("LarkvaleCore.exe"))
            shoot("antivirus_warning.png");
        tap(visibleText(QStringLiteral("我知道了")));
        ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().isEmpty(); }, 2s));
    }

    // Every warning has a dialog of its own, the newer above.
    CoreWarningStream::instance().add(CoreWarning::antivirusBlocked(QStringLiteral("a\\One.exe"), 1, 1));
    CoreWarningStream::instance().add(CoreWarning::antivirusBlocked(QStringLiteral("b\\Two.exe"), 1, 1));
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().size() == 2; }, 2s));
    EXPECT_EQ(DialogService::instance().request(DialogService::instance().topId()).properties.value(QStringLiteral("coreFileName")),
              QStringLiteral("Two.exe"));
}

TEST_F(RootAppTest, ACoreWarningWithoutANavigatorIsDropped)
{
    RootApp detached;
    detached.attach();  // no root view, so no navigator
    CoreWarningStream::instance().add(CoreWarning::antivirusBlocked(QStringLiteral("C:\\x\\Core.exe"), 1, 1));
    spinFor(100ms);
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
}

// ---- themes ----

TEST_F(RootAppTest, ThemeModeReachesThePaletteAndTheWindowOver200Ms)
{
    serveDocument({{"panelType", "v2board"}});
    systemDark = false;
    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    startRoot();
    RootApp* app = rootApp();
    EXPECT_TRUE(app->dark());
    EXPECT_TRUE(ShellPalette::instance().dark());
    EXPECT_EQ(background(), QColor::fromRgba(0xFF0F0F1A));
    EXPECT_EQ(app->theme().value(QStringLiteral("primaryColor")).value<QColor>(), QColor::fromRgba(0xFF4ADE80));

    QElapsedTimer moving;
    moving.start();
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    // The palette and the theme data change at once, within the setThemeMode() call, while the
    // window background still holds the old colour at this point.
    EXPECT_FALSE(app->dark());
    EXPECT_FALSE(ShellPalette::instance().dark());
    EXPECT_EQ(app->theme().value(QStringLiteral("scaffoldBackground")).value<QColor>(), QColor::fromRgba(0xFFF8FAFC));
    // The window moves over to the light background instead of jumping.
    EXPECT_EQ(background(), QColor::fromRgba(0xFF0F0F1A));
    ASSERT_TRUE(waitUntil([this] { return background() == QColor::fromRgba(0xFFF8FAFC); }, 2s));
    // The timer was started before the change, so a jump would end near 0 ms; asking for 150
    // rather than the full 200 leaves room for timer steps.
    EXPECT_GE(moving.elapsed(), 150);
    EXPECT_EQ(app->themeAnimationDuration(), 200);

    // Following the system: the system's brightness decides.
    ThemeProvider::instance().setThemeMode(ThemeProvider::System);
    EXPECT_FALSE(ShellPalette::instance().dark());
    // Changing the variable notifies nobody. Three steps take the mode from System through Dark
    // and Light back to System, and on the return the provider is asked again and answers dark.
    systemDark = true;
    ThemeProvider::instance().cycleThemeMode();  // → dark
    ThemeProvider::instance().cycleThemeMode();  // → light
    ThemeProvider::instance().cycleThemeMode();  // → system, now dark
    EXPECT_TRUE(ShellPalette::instance().dark());

    // A new primary colour reaches the theme data.
    ThemeProvider::instance().selectCustomColor(QColor::fromRgba(0xFFE11D48));
    EXPECT_EQ(app->theme().value(QStringLiteral("primaryColor")).value<QColor>(), QColor::fromRgba(0xFFE11D48));
    ASSERT_TRUE(waitUntil([this] { return background() == QColor::fromRgba(0xFF0F0F1A); }, 1s));
}

TEST(RootAppLocales, SupportedLocalesAndTheirResolution)
{
    const QList<QLocale> supported = RootApp::supportedLocales();
    ASSERT_EQ(supported.size(), 3);
    EXPECT_EQ(supported[0].name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(supported[1].name(), QStringLiteral("zh_TW"));
    EXPECT_EQ(supported[2].name(), QStringLiteral("en_US"));
    // An exact match wins, as for zh_TW. Otherwise the language decides: zh_HK takes zh_CN, the
    // first Chinese entry, not zh_TW, and en_GB takes en_US. A language outside the list, such as
    // German, gets the first entry.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"}, {"zh_HK", "zh_CN"}, {"en_GB", "en_US"}, {"en_US", "en_US"}, {"de_DE", "zh_CN"},
    };
    for (const auto& [system, resolved] : cases)
        EXPECT_EQ(RootApp::resolveLocale(QLocale(QString::fromLatin1(system))).name(), QString::fromLatin1(resolved)) << system;
}

// ---- routes ----

TEST_F(RootAppTest, TheStartUpGateComesFirstAndNamedRoutesAreReachedFromAnywhere)
{
    serveDocument({{"panelType", "v2board"}});
    startRoot();
    ASSERT_TRUE(waitUntil([this] { return shownPage() == QStringLiteral("authChecker"); }, 2s));
    EXPECT_EQ(window->title(), QStringLiteral("Larkvale加速"));

    // From outside the UI tree, through the root navigator.
    RootApp::rootNavigatorKey().pushNamed(QStringLiteral("/main"));
    ASSERT_TRUE(waitUntil([this] { return shownPage() == QStringLiteral("main"); }, 2s));
    RootApp::rootNavigatorKey().pushNamed(QStringLiteral("/about"));
    ASSERT_TRUE(waitUntil([this] { return shownPage() == QStringLiteral("about"); }, 2s));
    // The stack holds "/", "/main" and "/about". currentPage() reports the route name, while
    // shownPage() reports the objectName of the page drawn for it.
    EXPECT_EQ(RootApp::rootNavigatorKey().currentPage(), QStringLiteral("/about"));
    EXPECT_EQ(RootApp::rootNavigatorKey().depth(), 3);

    // Back to the start-up gate, alone (what the tray's configuration reload does).
    RootApp::rootNavigatorKey().resetTo(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([this] { return shownPage() == QStringLiteral("authChecker"); }, 2s));
    EXPECT_EQ(RootApp::rootNavigatorKey().depth(), 1);

    // The default table names the account and home pages.
    const QHash<QString, QUrl> routes = RootApp::defaultRoutes();
    EXPECT_EQ(routes.value(QStringLiteral("/")), QUrl(QStringLiteral("qrc:/Pendrix/Account/AuthChecker.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/about")), QUrl(QStringLiteral("qrc:/Pendrix/Account/AboutScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/main")), QUrl(QStringLiteral("qrc:/Pendrix/Home/MainScreen.qml")));
    // and the settings pages that the profile page opens
    EXPECT_EQ(routes.value(QStringLiteral("/proxy-settings")),
              QUrl(QStringLiteral("qrc:/Pendrix/Account/ProxySettingsScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/user-settings")), QUrl(QStringLiteral("qrc:/Pendrix/Home/UserSettingsScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/more-options")), QUrl(QStringLiteral("qrc:/Pendrix/Account/MoreOptions.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/checkin")), QUrl(QStringLiteral("qrc:/Pendrix/Home/CheckinScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/traffic-stats")), QUrl(QStringLiteral("qrc:/Pendrix/Home/TrafficStatsScreen.qml")));
    // and the order records and gift card pages that it opens too
    EXPECT_EQ(routes.value(QStringLiteral("/order-records")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/OrderRecordsScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/gift-card")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/GiftCardScreen.qml")));
    // Every named route leads to a page that the module holds.
    for (auto it = routes.cbegin(); it != routes.cend(); ++it)
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + it.value().path())) << it.key().toStdString();
    // and the shop's own pages
    EXPECT_EQ(routes.value(QStringLiteral("/shop")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/ShopScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/payment")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/PaymentScreen.qml")));
    // and the invitation and card-shop pages
    EXPECT_EQ(routes.value(QStringLiteral("/invite")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/InviteScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/faka")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/CardShopScreen.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/faka/detail")), QUrl(QStringLiteral("qrc:/Pendrix/Shop/CommodityDetail.qml")));
    EXPECT_EQ(routes.value(QStringLiteral("/faka/query")),
              QUrl(QStringLiteral("qrc:/Pendrix/Shop/CardOrderQueryScreen.qml")));
}

}  // namespace

namespace {

// A lost session anywhere but the sign-in paths returns the root navigator to "/login", alone.
TEST_F(RootAppTest, AnExpiredLoginReturnsToTheLoginPage)
{
    serveDocument({{"panelType", "v2board"}});
    startRoot();
    RootApp::rootNavigatorKey().pushNamed(QStringLiteral("/main"));
    ASSERT_TRUE(waitUntil([this] { return shownPage() == QStringLiteral("main"); }, 2s));

    // This address is not a sign-in path, so its 401 counts as a lost session and reaches the
    // navigator set in SetUp().
    storage.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), FakeResponse::withStatus(401));
    NetworkService::instance().init();
    try {
        awaitTask(NetworkService::instance().get(storage.baseUrl() + QStringLiteral("/api/v1/user/info")));
    } catch (const std::exception&) {
        // The caller gets the failure; the return to the login page runs on its own.
    }
    ASSERT_TRUE(waitUntil([this] { return shownPage() == QStringLiteral("login"); }, 3s));
    // Comparing the whole list shows that "/" and "/main" were dropped as well, so going back
    // cannot reach them.
    EXPECT_EQ(RootApp::rootNavigatorKey().pages(), QStringList{QStringLiteral("/login")});
}

}  // namespace

namespace {

TEST(RootAppLocales, QtsOwnTextsFollowTheResolvedLocale)
{
    // installLocale() returns false when it finds no translations; the wording below could not
    // match then, so the test is skipped instead of failed.
    if (!RootApp::installLocale(QLocale(QStringLiteral("zh_HK"))))
        GTEST_SKIP() << "Qt's translations are not installed";
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    ASSERT_TRUE(RootApp::installLocale(QLocale(QStringLiteral("en_GB"))));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // The default locale belongs to the whole process, so it is set to the C locale before other
    // tests run.
    QLocale::setDefault(QLocale::c());
}

}  // namespace
