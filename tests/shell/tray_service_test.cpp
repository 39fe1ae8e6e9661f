// The tray icon and menu against the real proxy service: the fake core as a real child process (its
// controller on a free loopback port), the system proxy through its stand-in, schtasks answered
// through the process launcher, and recording stand-ins for the tray icon and the window.

#include "tray_test_support.h"

#include "proxy/core_fixture.h"

#include "common/manual_clock.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "panel/network_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/delay_test_service.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"
#include "shell/root_app.h"
#include "shell/tray/tray_service.h"
#include "shell/tray/windows_admin_startup.h"
#include "shell/window/window_service.h"
#include "ui/navigation_service.h"

#include <QFile>

using namespace std::chrono_literals;

namespace app::test {
namespace {

const QString kHongKong = QStringLiteral("香港 01");
const QString kTokyo = QStringLiteral("Tokyo / 2 🚀");

ProxyNode node(int index, const QString& name)
{
    return ProxyNode(QString::number(index), name, QStringLiteral("ss"), QStringLiteral("127.0.0.1"), index + 1,
                     QStringLiteral("x"), QStringLiteral("aes-128-gcm"));
}

const QStringList kTopLevel = {
    QStringLiteral("面板"), QStringLiteral("---"),      QStringLiteral("节点选择"), QStringLiteral("开启代理"),
    QStringLiteral("---"),  QStringLiteral("模式"),     QStringLiteral("TUN 模式"), QStringLiteral("---"),
    QStringLiteral("开机自启"), QStringLiteral("重载配置"), QStringLiteral("---"),  QStringLiteral("退出"),
};

class TrayServiceTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        launcher.runResult = [this](const QString& program, const QStringList& arguments) {
            ProcessResult result;
            result.started = true;
            result.exitCode = 1;  // no stale core
            if (program == QStringLiteral("schtasks"))
                result.exitCode = schtasks(arguments);
            return result;
        };
        AppConfigService::instance().useConfig(AppConfig::builtinDefault());
        NetworkService::instance().init();

        resetProxyServiceForTests();
        DelayTestService::instance().clearResults();
        DelayTestService::instance().setDelayReductionSource([] { return 0; });

        generateTheFakeCoresConfiguration();
        ControllerClient::setSecret(QStringLiteral("s3cret"));

        WindowService::instance().resetForTest();
        WindowService::instance().setHost(&window);
        WindowsAdminStartup::instance().resetForTests();
        tray().resetForTests();
        tray().setHost(&host);
        tray().setProcessExit([this](int code) { exits << code; });

        subscription = Subscription::real({node(0, kHongKong), node(1, kTokyo)});
    }

    void TearDown() override
    {
        tray().resetForTests();
        WindowService::instance().setHost(nullptr);
        proxy().reset();
        CoreFixture::TearDown();
    }

    // schtasks as the launcher answers it: one task that exists or not.
    int schtasks(const QStringList& arguments)
    {
        schtasksCalls << arguments.value(0);
        const QString command = arguments.value(0);
        if (command == QStringLiteral("/Query"))
            return taskExists ? 0 : 1;
        if (command == QStringLiteral("/Delete")) {
            const bool existed = std::exchange(taskExists, false);
            return existed ? 0 : 1;
        }
        if (command == QStringLiteral("/Create")) {
            if (refuseCreate)
                return 1;
            taskExists = true;
            return 0;
        }
        return 2;
    }

    void loadSubscriptionIntoCore() { ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(subscription), 30s)) << logs.joined().toStdString(); }

    // Clicks an item and waits until the menu it rebuilds has been handed over.
    void clickAndWait(const QStringList& path)
    {
        const int before = host.menusSet;
        ASSERT_TRUE(host.click(path)) << path.join('/').toStdString() << " not in " << host.labels().join(',').toStdString();
        ASSERT_TRUE(waitUntil([&] { return host.menusSet > before; })) << path.join('/').toStdString();
    }

    bool logged(const QString& line) const { return logs.lines().contains(line); }

    static ProxyService& proxy() { return ProxyService::instance(); }
    static TrayService& tray() { return TrayService::instance(); }
    SystemProxySetting systemProxy() { return awaitTask(SystemProxyValues::instance().read()); }
    QString grayIcon() const { return folders.temporary() + QStringLiteral("/tray_icon_gray.ico"); }
    QString colorIcon() const { return folders.temporary() + QStringLiteral("/tray_icon.ico"); }

    FakeTrayHost host;
    RecordingWindowHost window;
    Subscription subscription = Subscription::empty();
    QList<int> exits;
    QStringList schtasksCalls;
    bool taskExists = false;
    bool refuseCreate = false;
};

TEST_F(TrayServiceTest, WithoutSubscriptionTheMenuOffersNoNodesAndConnectOnlyLogs)
{
    awaitTask(tray().init());
    EXPECT_EQ(host.icons, QStringList({grayIcon()}));
    EXPECT_EQ(host.toolTips, QStringList({QStringLiteral("Larkvale加速")}));
    EXPECT_EQ(host.labels(), kTopLevel);
    EXPECT_EQ(host.labels({QStringLiteral("节点选择")}), QStringList({QStringLiteral("暂无节点")}));
    EXPECT_EQ(host.labels({QStringLiteral("模式")}), QStringList({QStringLiteral("智能"), QStringLiteral("全局")}));
    EXPECT_TRUE(host.checked({QStringLiteral("模式"), QStringLiteral("智能")}));
    EXPECT_FALSE(host.checked({QStringLiteral("开启代理")}));
    EXPECT_FALSE(host.checked({QStringLiteral("开机自启")}));
    for (const TrayMenuItem& item : host.contextMenu())
        EXPECT_EQ(item.disabled, item.type == TrayMenuItem::Type::separator) << item.label.toStdString();

    const QStringList order = {
        QStringLiteral("[TrayService] 🚀 托盘服务初始化开始, 平台: windows"),
        QStringLiteral("[TrayService] 更新托盘图标: 灰度"),
        QStringLiteral("[TrayService] 开机自启状态: false (缓存: false)"),
        QStringLiteral("[TrayService] 暂无可用节点"),
        QStringLiteral("[TrayService] ✅ 托盘服务初始化完成"),
    };
    int last = -1;
    for (const QString& line : order) {
        const int at = logs.lines().indexOf(line);
        ASSERT_GT(at, last) << line.toStdString() << "\n" << logs.joined().toStdString();
        last = at;
    }

    clickAndWait({QStringLiteral("开启代理")});
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 尝试开启代理，订阅: 0 个节点")));
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 无可用订阅，请先在应用内连接")));
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(service().hasProcess());

    // The run-at-logon answer is kept: later menus do not ask again.
    EXPECT_EQ(schtasksCalls, QStringList({QStringLiteral("/Query")}));

    // The window: "面板" and the left button show it; the right button pops the menu up.
    ASSERT_TRUE(host.click({QStringLiteral("面板")}));
    EXPECT_TRUE(waitUntil([&] { return window.calls.size() == 3; }));
    EXPECT_EQ(window.calls, QStringList({QStringLiteral("show"), QStringLiteral("focus"), QStringLiteral("setSkipTaskbar:0")}));
    emit host.trayEvent(TrayEvent{TrayEvent::Type::leftMouseUp, 0});
    emit host.trayEvent(TrayEvent{TrayEvent::Type::rightMouseUp, 0});
    EXPECT_EQ(window.calls.size(), 3);
    EXPECT_EQ(host.popUps, 0);
    emit host.trayEvent(TrayEvent{TrayEvent::Type::leftMouseDown, 0});
    EXPECT_TRUE(waitUntil([&] { return window.calls.size() == 6; }));
    emit host.trayEvent(TrayEvent{TrayEvent::Type::rightMouseDown, 0});
    EXPECT_EQ(host.popUps, 1);
}

TEST_F(TrayServiceTest, NodesFromTheSubscriptionShowTheirDelays)
{
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral("{\"香港 01\": 120, \"Tokyo / 2 🚀\": \"fail\"}"));
    setSwitch("FAKE_CORE_DELAY_WAIT_MS", QStringLiteral("300"));
    loadSubscriptionIntoCore();
    awaitTask(tray().init());
    EXPECT_EQ(tray().nodeNames(), QStringList({kHongKong, kTokyo}));
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 从订阅获取 2 个节点")));
    const QStringList nodes = {QStringLiteral("节点选择")};
    EXPECT_EQ(host.labels(nodes), QStringList({QStringLiteral("延迟测试"), QStringLiteral("---"), QStringLiteral("自动选择 -> 香港 01"),
                                               QStringLiteral("---"), kHongKong, kTokyo}));
    EXPECT_TRUE(host.checked({QStringLiteral("节点选择"), QStringLiteral("自动选择 -> 香港 01")}));

    // While the test runs the first item reads "测试中..." and does nothing.
    ASSERT_TRUE(host.click({QStringLiteral("节点选择"), QStringLiteral("延迟测试")}));
    ASSERT_TRUE(waitUntil([&] { return host.labels(nodes).value(0) == QStringLiteral("测试中..."); })) << logs.joined().toStdString();
    EXPECT_FALSE(host.find({QStringLiteral("节点选择"), QStringLiteral("测试中...")})->onClick);
    EXPECT_TRUE(host.click({QStringLiteral("节点选择"), QStringLiteral("测试中...")}));
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[TrayService] 延迟测试完成")); }, 20s));
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 触发延迟测试，委托给 ProxyService")), 1);
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 延迟测试完成，已同步 2 个节点延迟")));
    EXPECT_EQ(host.labels(nodes).mid(4), QStringList({QStringLiteral("香港 01 [120ms]"), QStringLiteral("Tokyo / 2 🚀 [超时]")}));
    EXPECT_EQ(host.labels(nodes).value(0), QStringLiteral("延迟测试"));
    EXPECT_EQ(tray().trayDelays(), (QHash<QString, int>{{kHongKong, 120}, {kTokyo, -1}}));

    // Cleared results (a logout): the tray's copy still labels the nodes.
    int before = host.menusSet;
    proxy().clearDelayResults();
    ASSERT_TRUE(waitUntil([&] { return host.menusSet > before; }));
    EXPECT_EQ(host.labels(nodes).mid(4), QStringList({QStringLiteral("香港 01 [120ms]"), QStringLiteral("Tokyo / 2 🚀 [超时]")}));

    // A newer result of the proxy service wins over the copy.
    DelayTestService::instance().setDelayReductionSource([] { return 50; });
    const ProxyNode hongKong = node(0, kHongKong);
    EXPECT_EQ(awaitTask(proxy().testNodeDelay(hongKong)), 60);
    ASSERT_TRUE(waitUntil([&] { return host.labels(nodes).value(4) == QStringLiteral("香港 01 [60ms]"); }))
        << host.labels(nodes).join(',').toStdString();
    EXPECT_EQ(host.labels(nodes).value(5), QStringLiteral("Tokyo / 2 🚀 [超时]"));
}

TEST_F(TrayServiceTest, NewNamesArriveOnlyThroughRefreshNodes)
{
    // The proxy service keeps each subscription it is given, even when no core takes it.
    CoreConfigLoader::instance().seams().generate = [](Subscription) -> QCoro::Task<QString> {
        throw std::runtime_error("no configuration here");
        co_return QString();
    };
    EXPECT_FALSE(awaitTask(proxy().ensureCoreReady(subscription), 30s));
    awaitTask(tray().init());
    ASSERT_EQ(tray().nodeNames(), QStringList({kHongKong, kTokyo}));

    // A new subscription notifies the tray, which rebuilds its menu with the names it has.
    const Subscription fewer = Subscription::real({node(0, kHongKong)});
    const int before = host.menusSet;
    EXPECT_FALSE(awaitTask(proxy().ensureCoreReady(fewer), 30s));
    ASSERT_TRUE(waitUntil([&] { return host.menusSet > before; }));
    EXPECT_EQ(tray().nodeNames(), QStringList({kHongKong, kTokyo}));

    awaitTask(tray().refreshNodes());
    EXPECT_EQ(tray().nodeNames(), QStringList({kHongKong}));
    EXPECT_EQ(host.labels({QStringLiteral("节点选择")}).mid(4), QStringList({kHongKong}));
}

TEST_F(TrayServiceTest, AnIconTheTrayRefusesIsOnlyLogged)
{
    host.failIcon = true;
    awaitTask(tray().init());
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 设置托盘图标失败: icon refused")));
    EXPECT_TRUE(host.toolTips.isEmpty());
    EXPECT_EQ(host.labels(), kTopLevel);  // the menu comes all the same
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] ✅ 托盘服务初始化完成")));
}

TEST_F(TrayServiceTest, WhileRunningTheNodesComeFromTheCoresMainGroup)
{
    const struct {
        const char* groups;
        QStringList names;
        const char* autoLabel;
    } cases[] = {
        // "PROXY" is taken although another selector group comes first.
        {R"({"Alpha": {"type": "Selector", "all": ["a1"]}, "PROXY": {"type": "Selector", "all": ["p1", "p2"]},
             "♻️ 自动选择": {"type": "URLTest", "now": "p2", "all": ["p1", "p2"]}})",
         {QStringLiteral("p1"), QStringLiteral("p2")}, "自动选择 -> p2"},
        // None of the product names: the first selector group; a null "now" names no node.
        {R"({"Fast": {"type": "URLTest", "all": ["f"]}, "Alpha": {"type": "select", "all": ["a1", "a2"]},
             "Beta": {"type": "Selector", "all": ["b1"]}, "自动选择": {"type": "URLTest", "now": null}})",
         {QStringLiteral("a1"), QStringLiteral("a2")}, "自动选择"},
        // A selector group without "all" gives no names.
        {R"({"V2Board": {"type": "Selector"}})", {}, "自动选择"},
        // "GLOBAL" first: its members are groups and policies, never the nodes; the generated group wins.
        {R"({"GLOBAL": {"type": "Selector", "all": ["DIRECT", "REJECT", "Alpha", "Vemra"]},
             "Alpha": {"type": "Selector", "all": ["a1"]}, "Vemra": {"type": "Selector", "all": ["v1", "v2"]}})",
         {QStringLiteral("v1"), QStringLiteral("v2")}, "自动选择"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        setSwitch("FAKE_CORE_REPLIES", QStringLiteral("{\"getProxies\": %1}").arg(QString::fromUtf8(c.groups)));
        startCore();
        proxy().setStatus({ProxyState::running});
        tray().resetForTests();
        tray().setHost(&host);
        awaitTask(tray().loadNodes());
        EXPECT_EQ(tray().nodeNames(), c.names);
        EXPECT_TRUE(logged(QStringLiteral("[TrayService] 从内核获取 %1 个节点").arg(c.names.size())));
        if (!c.names.isEmpty()) {
            EXPECT_EQ(host.labels({QStringLiteral("节点选择")}).value(2), QString::fromUtf8(c.autoLabel));
            EXPECT_EQ(host.labels({QStringLiteral("节点选择")}).mid(4), c.names);
        }
        EXPECT_TRUE(host.checked({QStringLiteral("关闭代理")}));
        logs.clear();
        awaitTask(controller().stop());
    }

    // No selector group and no subscription: nothing to show, and the names stay as they were.
    setSwitch("FAKE_CORE_REPLIES", QStringLiteral("{\"getProxies\": {\"Relay\": {\"type\": \"Relay\", \"all\": [\"r\"]}}}"));
    startCore();
    tray().resetForTests();
    tray().setHost(&host);
    awaitTask(tray().loadNodes());
    EXPECT_TRUE(tray().nodeNames().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 暂无可用节点")));
}

// The fake core as a real core may answer: "GLOBAL" first. The tray takes the same main group as the
// connection does.
TEST_F(TrayServiceTest, ACoreThatListsGlobalFirstStillGivesTheMainGroupsNodes)
{
    setSwitch("FAKE_CORE_GLOBAL_FIRST", QStringLiteral("1"));
    loadSubscriptionIntoCore();
    const Json groups = awaitTask(controller().getProxies());
    ASSERT_FALSE(groups.empty());
    ASSERT_EQ(groups.begin().key(), "GLOBAL");
    proxy().setStatus({ProxyState::running});
    awaitTask(tray().loadNodes());
    EXPECT_EQ(tray().nodeNames(), QStringList({kHongKong, kTokyo, QStringLiteral("DIRECT")}));
    EXPECT_EQ(host.labels({QStringLiteral("节点选择")}).value(2), QStringLiteral("自动选择 -> 香港 01"));
}

// Without a connected core that holds a configuration, the automatic item is not asked of the core: the
// menu comes at once instead of after the link's wait for a connection.
TEST_F(TrayServiceTest, TheAutomaticItemAsksOnlyAConnectedReadyCore)
{
    // The proxy service keeps the subscription although no core takes it.
    CoreConfigLoader::instance().seams().generate = [](Subscription) -> QCoro::Task<QString> {
        throw std::runtime_error("no configuration here");
        co_return QString();
    };
    EXPECT_FALSE(awaitTask(proxy().ensureCoreReady(subscription), 30s));
    EXPECT_FALSE(service().isConnected());
    ManualClock clock;  // a request would wait for a connection that never comes
    awaitTask(tray().init());
    EXPECT_EQ(host.labels({QStringLiteral("节点选择")}).mid(2), QStringList({QStringLiteral("自动选择"), QStringLiteral("---"), kHongKong, kTokyo}));
    EXPECT_FALSE(logs.contains(QStringLiteral("[CoreInterface]")));
}

// Menu builds wait for the core; one that a newer build overtook hands nothing over when its answer
// comes at last.
TEST_F(TrayServiceTest, AMenuBuildThatANewerOneOvertookIsDropped)
{
    setSwitch("FAKE_CORE_SILENT", QStringLiteral("getProxies"));
    loadSubscriptionIntoCore();
    ManualClock clock;
    tray().init();  // not awaited: its build with the node names waits for the core's answer
    ASSERT_TRUE(waitUntil([&] { return recorded(QStringLiteral("LINK {\"id\":\"getProxies#")).size() == 1; }));
    const int before = host.menusSet;  // the first build, before the names were known
    EXPECT_EQ(host.labels({QStringLiteral("节点选择")}), QStringList{QStringLiteral("暂无节点")});

    // The core no longer holds the configuration; a newer build does not ask it and comes at once.
    proxy().setCoreReady(false);
    proxy().setSelectedMode(QStringLiteral("全局"));
    ASSERT_TRUE(waitUntil([&] { return host.menusSet == before + 1; }));
    EXPECT_TRUE(host.checked({QStringLiteral("模式"), QStringLiteral("全局")}));
    EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"getProxies#")).size(), 1);

    // The older build's request ends after its reply time-out; the build runs to its end and is dropped.
    const QString builtLine = QStringLiteral("[TrayService] 开机自启状态");
    const int built = logs.count(builtLine);
    clock.advance(30s);
    ASSERT_TRUE(waitUntil([&] { return logs.count(builtLine) == built + 1; }));
    EXPECT_EQ(host.menusSet, before + 1);
    EXPECT_TRUE(host.checked({QStringLiteral("模式"), QStringLiteral("全局")}));
}

TEST_F(TrayServiceTest, ConnectSelectAndDisconnectFromTheMenu)
{
    loadSubscriptionIntoCore();
    awaitTask(tray().init());
    ASSERT_EQ(host.icons, QStringList({grayIcon()}));

    clickAndWait({QStringLiteral("开启代理")});
    ASSERT_TRUE(waitUntil([&] { return host.checked({QStringLiteral("关闭代理")}); }, 20s)) << logs.joined().toStdString();
    EXPECT_EQ(proxy().status().state, ProxyState::running);
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 尝试开启代理，订阅: 2 个节点")));
    // The first notification (starting) sets the icon too; running switches to colour.
    EXPECT_TRUE(waitUntil([&] { return host.icons.size() == 3; })) << host.icons.join(',').toStdString();
    EXPECT_EQ(host.icons.join(','), QStringList({grayIcon(), grayIcon(), colorIcon()}).join(','));
    EXPECT_TRUE(systemProxy().enabled);

    clickAndWait({QStringLiteral("节点选择"), kTokyo});
    ASSERT_TRUE(waitUntil([&] { return host.checked({QStringLiteral("节点选择"), kTokyo}); })) << host.labels({QStringLiteral("节点选择")}).join(',').toStdString();
    EXPECT_EQ(proxy().selectedNode(), kTokyo);
    EXPECT_FALSE(host.checked({QStringLiteral("节点选择"), QStringLiteral("自动选择 -> 香港 01")}));
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("changeProxy")).filter(kTokyo).isEmpty());

    clickAndWait({QStringLiteral("模式"), QStringLiteral("全局")});
    ASSERT_TRUE(waitUntil([&] { return host.checked({QStringLiteral("模式"), QStringLiteral("全局")}); }));
    EXPECT_FALSE(host.checked({QStringLiteral("模式"), QStringLiteral("智能")}));
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("updateConfig")).filter(QStringLiteral("global")).isEmpty());

    clickAndWait({QStringLiteral("关闭代理")});
    ASSERT_TRUE(waitUntil([&] { return host.find({QStringLiteral("开启代理")}) && proxy().status().state == ProxyState::stopped; }));
    EXPECT_FALSE(host.checked({QStringLiteral("开启代理")}));
    EXPECT_FALSE(systemProxy().enabled);
    spinFor(100ms);
    // One icon change per switch, however many notifications came.
    EXPECT_EQ(host.icons.join(','), QStringList({grayIcon(), grayIcon(), colorIcon(), grayIcon()}).join(','));
}

TEST_F(TrayServiceTest, ModeAndTunWithoutAConnection)
{
    awaitTask(tray().init());
    clickAndWait({QStringLiteral("模式"), QStringLiteral("全局")});
    ASSERT_TRUE(waitUntil([&] { return host.checked({QStringLiteral("模式"), QStringLiteral("全局")}); }));
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));

    // "直连" is not offered here: with it neither item is checked.
    awaitTask(proxy().setSelectedMode(QStringLiteral("直连")));
    ASSERT_TRUE(waitUntil([&] { return !host.checked({QStringLiteral("模式"), QStringLiteral("全局")}); }));
    EXPECT_FALSE(host.checked({QStringLiteral("模式"), QStringLiteral("智能")}));

    clickAndWait({QStringLiteral("TUN 模式")});
    ASSERT_TRUE(waitUntil([&] { return host.checked({QStringLiteral("TUN 模式")}); }));
    EXPECT_TRUE(proxy().tunEnabled());
    clickAndWait({QStringLiteral("TUN 模式")});
    ASSERT_TRUE(waitUntil([&] { return !host.checked({QStringLiteral("TUN 模式")}); }));
    EXPECT_FALSE(proxy().tunEnabled());
}

TEST_F(TrayServiceTest, RunAtLogonFollowsTheTask)
{
    awaitTask(tray().init());
    EXPECT_EQ(tray().autoStartEnabled(), std::optional<bool>(false));

    clickAndWait({QStringLiteral("开机自启")});
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[TrayService] 托盘菜单更新完成")); }));
    EXPECT_TRUE(host.checked({QStringLiteral("开机自启")}));
    EXPECT_EQ(tray().autoStartEnabled(), std::optional<bool>(true));
    EXPECT_TRUE(taskExists);
    for (const QString& line : {QStringLiteral("[TrayService] 点击了开机自启"), QStringLiteral("[TrayService] 当前期望状态: false"),
                                QStringLiteral("[TrayService] 正在启用开机自启 (Windows 任务计划)..."),
                                QStringLiteral("[TrayService] ✅ 已启用开机自启"), QStringLiteral("[TrayService] 更新托盘菜单...")})
        EXPECT_TRUE(logged(line)) << line.toStdString();
    EXPECT_FALSE(QFile::exists(folders.temporary() + QLatin1Char('/') + awaitTask(WindowsAdminStartup::instance().taskName()) +
                               QStringLiteral(".xml")));

    logs.clear();
    clickAndWait({QStringLiteral("开机自启")});
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[TrayService] 托盘菜单更新完成")); }));
    EXPECT_FALSE(host.checked({QStringLiteral("开机自启")}));
    EXPECT_FALSE(taskExists);
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 正在禁用开机自启 (Windows 任务计划)...")));
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] ✅ 已禁用开机自启")));
    const int queries = schtasksCalls.count(QStringLiteral("/Query"));

    // A failed enable forgets the state, so the next menu asks the task again.
    refuseCreate = true;
    logs.clear();
    clickAndWait({QStringLiteral("开机自启")});
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[TrayService] 托盘菜单更新完成")); }));
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] ❌ 启用开机自启失败，计划任务创建失败")));
    EXPECT_FALSE(host.checked({QStringLiteral("开机自启")}));
    EXPECT_EQ(schtasksCalls.count(QStringLiteral("/Query")), queries + 1);
    EXPECT_EQ(tray().autoStartEnabled(), std::optional<bool>(false));  // the new answer is kept again
}

TEST_F(TrayServiceTest, ReloadShowsTheWindowAndGoesBackToTheRootRoute)
{
    NavigationService& navigator = RootApp::rootNavigatorKey();
    navigator.reset();
    int reloads = 0;
    tray().setConfigReloader([&reloads]() -> QCoro::Task<> {
        ++reloads;
        co_return;
    });

    // Without a navigator on screen the routes stay.
    awaitTask(tray().reloadConfig());
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] ⚠️ Navigator 不可用")));

    QObject view;
    navigator.attachNavigator(&view);
    navigator.pushNamed(QStringLiteral("/main"));
    navigator.pushNamed(QStringLiteral("/about"));
    logs.clear();
    window.calls.clear();
    awaitTask(tray().reloadConfig());
    EXPECT_EQ(navigator.pages(), QStringList({QStringLiteral("/")}));
    EXPECT_EQ(window.calls, QStringList({QStringLiteral("show"), QStringLiteral("focus"), QStringLiteral("setSkipTaskbar:0")}));
    EXPECT_EQ(logs.lines(), QStringList({QStringLiteral("[TrayService] 点击了重载配置"), QStringLiteral("[TrayService] 开始重载配置..."),
                                         QStringLiteral("[TrayService] ✅ 服务重新初始化完成，准备跳转..."),
                                         QStringLiteral("[TrayService] ✅ 已跳转到根路由"), QStringLiteral("[TrayService] 重载配置完成")}));

    // A failing reload leaves window and routes alone.
    tray().setConfigReloader([]() -> QCoro::Task<> {
        throw std::runtime_error("boom");
        co_return;
    });
    navigator.pushNamed(QStringLiteral("/about"));
    logs.clear();
    window.calls.clear();
    awaitTask(tray().reloadConfig());
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(navigator.pages().size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("[TrayService] 重载配置失败: boom")));
    EXPECT_EQ(logs.lines().last(), QStringLiteral("[TrayService] 重载配置完成"));
    navigator.attachNavigator(nullptr);
}

TEST_F(TrayServiceTest, QuitSwitchesTheSystemProxyOffStopsTheCoreAndExits)
{
    startCore();
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    awaitTask(tray().init());
    ASSERT_TRUE(host.click({QStringLiteral("退出")}));
    EXPECT_TRUE(exits.isEmpty());  // the click returns first
    ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>({0}));
    EXPECT_FALSE(systemProxy().enabled);
    EXPECT_FALSE(service().hasProcess());
    const int off = logs.lines().indexOf(QStringLiteral("[TrayService] 系统代理已禁用"));
    const int core = logs.lines().indexOf(QStringLiteral("[TrayService] 内核已关闭"));
    const int bye = logs.lines().indexOf(QStringLiteral("[TrayService] 退出应用"));
    EXPECT_GE(off, 0);
    EXPECT_GT(core, off);
    EXPECT_GT(bye, core);
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);  // no disconnect through the proxy service
}

// System proxy values that never answer.
class HangingProxyValues final : public SystemProxyValues {
public:
    HangingProxyValues() { setInstance(this); }
    ~HangingProxyValues() override { setInstance(nullptr); }
    QCoro::Task<SystemProxyOff> switchOff(QList<int>) override
    {
        ++runs;
        co_await Clock::instance().sleep(std::chrono::hours(1));
        co_return SystemProxyOff::alreadyOff;
    }
    int runs = 0;
};

TEST(TrayServiceQuit, EndsTheProcessThreeSecondsAfterTheClickWhenTheCleanUpHangs)
{
    TempFolders folders;
    ManualClock clock;
    HangingProxyValues values;
    LogCapture logs;
    TrayService& tray = TrayService::instance();
    tray.resetForTests();
    QList<int> exits;
    tray.setProcessExit([&exits](int code) { exits << code; });

    tray.quit();  // not awaited: it hangs in the system proxy
    ASSERT_TRUE(waitUntil([&] { return values.runs > 0; }));
    clock.advance(2999ms);
    EXPECT_TRUE(exits.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(exits, QList<int>({0}));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 保底强制退出")));
    EXPECT_FALSE(logs.lines().contains(QStringLiteral("[TrayService] 退出应用")));
    tray.resetForTests();  // its timer goes before the clock does
}

}  // namespace
}  // namespace app::test
