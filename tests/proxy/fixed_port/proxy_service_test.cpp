// The proxy service end to end: the fake panel and the fake core (a real child process whose
// controller listens on the fixed port 19090) on loopback, the system proxy through its stand-in.

#include "core_fixture.h"

#include "config/app_config.h"
#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_v2board_panel.h"
#include "panel/network_service.h"
#include "panel/token_service.h"
#include "proxy/clash_config_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/core_controller.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

namespace app::test {
namespace {

class ProxyServiceTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_NE(panel.start(), 0);
        ASSERT_NE(site.start(), 0);
        site.route("GET", "/hello", FakeResponse::text("hello through the proxy"));
        AppConfig config = AppConfig::builtinDefault();
        config.apiSettings.urls = {panel.apiUrl()};
        AppConfigService::instance().useConfig(config);
        NetworkService::instance().init();

        ProxyService::resetSettings();
        ProxyService::mixedPort = freePortPair();
        ASSERT_NE(ProxyService::mixedPort, 0);
        SystemProxyService::resetForTests();
        auto& proxy = ProxyService::instance();
        proxy.reset();
        ProxyService::Timings timings;
        timings.coreSettle = std::chrono::milliseconds(300);
        timings.reconnectPause = std::chrono::milliseconds(10);
        timings.tunRestartPause = std::chrono::milliseconds(10);
        timings.heartbeat = std::chrono::milliseconds(200);
        proxy.setTimings(timings);
        CoreConfigLoader::instance().seams().settle = std::chrono::milliseconds(50);
        ControllerClient::setDefaultBaseAddress(QUrl(QStringLiteral("http://127.0.0.1:19090")));

        subscription = Subscription::real(SubscriptionService::parseSubscription(panel.shareLinks().join('\n')));
        ASSERT_FALSE(subscription.nodes().isEmpty());
    }

    void TearDown() override
    {
        ProxyService::instance().reset();
        CoreFixture::TearDown();
    }

    SystemProxySetting systemProxy() { return awaitTask(SystemProxyValues::instance().read()); }

    // GET of the loopback site through the mixed port.
    QByteArray fetchThroughMixedPort()
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(ProxyService::mixedPort)));
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(site.url(QStringLiteral("/hello")))));
        awaitTask(qCoro(reply.get()).waitForFinished());
        return reply->readAll();
    }

    ProxyService& proxy() { return ProxyService::instance(); }

    // How many cores were started (the stale-core kill runs, it does not start).
    int coresLaunched() const
    {
        return static_cast<int>(std::count_if(launcher.launches().begin(), launcher.launches().end(),
                                              [](const RecordedLaunch& launch) { return launch.longRunning; }));
    }

    // The rule template of the generation, given as text.
    void useTemplate(const char* yaml)
    {
        ClashConfigService::instance().reset();
        ClashConfigService::instance().setTemplateLoader([text = QString::fromUtf8(yaml)]() -> QCoro::Task<QString> {
            co_return text;
        });
    }

    // A subscription of ss links to loopback under the given names.
    static Subscription linksNamed(const QStringList& names)
    {
        const QString user = QString::fromLatin1(QByteArray("aes-256-gcm:demo-password").toBase64());
        QStringList links;
        for (qsizetype i = 0; i < names.size(); ++i)
            links << QStringLiteral("ss://%1@127.0.0.1:%2#%3")
                         .arg(user)
                         .arg(18388 + i)
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(names[i])));
        return Subscription::real(SubscriptionService::parseSubscription(links.join(QLatin1Char('\n'))));
    }

    static QStringList namesOf(const Subscription& subscription)
    {
        QStringList names;
        for (const ProxyNode& node : subscription.nodes())
            names << node.name();
        return names;
    }

    // The core's own view of its groups.
    nlohmann::ordered_json coreGroups() { return awaitTask(CoreController::instance().getProxies()); }

    FakeV2boardPanel panel;
    FakeHttpServer site;
    Subscription subscription = Subscription::empty();
};

// Disabled until fixed: passes alone but fails inside the full suite on a fresh clone (a leftover
// of an earlier test on the mixed port is suspected).
TEST_F(ProxyServiceTest, ConnectCarriesTrafficAndDisconnectLeavesTheCoreRunning)
{
    QList<ProxyState> states;
    QObject guard;  // the listener goes with the test
    QObject::connect(&proxy(), &ProxyService::statusChanged, &guard, [&](ProxyStatus status) { states << status.state; });

    ASSERT_TRUE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30))) << logs.joined().toStdString();
    EXPECT_EQ(states, QList<ProxyState>({ProxyState::starting, ProxyState::running}));
    EXPECT_TRUE(QFile::exists(folders.coreHome() + QStringLiteral("/config.yaml")));
    EXPECT_TRUE(proxy().isCoreReady());
    EXPECT_TRUE(systemProxy().enabled);
    EXPECT_EQ(systemProxy().server, QStringLiteral("127.0.0.1:%1").arg(ProxyService::mixedPort));
    // the node went into the main group, mapped
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("changeProxy")).filter(QStringLiteral("♻️ 自动选择")).isEmpty());
    EXPECT_EQ(fetchThroughMixedPort(), QByteArray("hello through the proxy"));

    ASSERT_TRUE(awaitTask(proxy().disconnect()));
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(systemProxy().enabled);
    EXPECT_TRUE(service().hasProcess());
    EXPECT_TRUE(proxy().isCoreReady());

    // the next connect reuses the running core without regenerating
    logs.clear();
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 内核已在运行，直接进行代理连接")));
}

TEST_F(ProxyServiceTest, ANewSubscriptionReachesARunningCore)
{
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30)));
    QList<ProxyNode> fewer = subscription.nodes();
    fewer.removeLast();
    logs.clear();
    ASSERT_TRUE(awaitTask(proxy().connect(Subscription::real(fewer)), std::chrono::seconds(30)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 检测到配置需要更新，重新生成配置并重新加载核心...")));
    EXPECT_EQ(proxy().status().state, ProxyState::running);
}

// Disabled until fixed: passes alone but fails inside the full suite on a fresh clone (a leftover
// of an earlier test on the mixed port is suspected).
TEST_F(ProxyServiceTest, HeartbeatFindsTheDeadCoreAndSwitchesTheSystemProxyOff)
{
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30)));
    ASSERT_TRUE(systemProxy().enabled);
    awaitTask(controller().stop());  // the core dies
    EXPECT_TRUE(waitUntil([&] { return proxy().status().state == ProxyState::error; }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return !systemProxy().enabled; }, std::chrono::seconds(5)));
    EXPECT_FALSE(proxy().isCoreReady());
}

// A program that listens on 127.0.0.1:19090 before the core and answers /version as a core would:
// the connect fails with a text that names the port, and nothing (no secret) is sent there.
TEST_F(ProxyServiceTest, AProgramHoldingTheControllerPortFailsTheConnectWithoutTheSecret)
{
    FakeHttpServer squatter;
    squatter.route(QStringLiteral("GET"), QStringLiteral("/version"), FakeResponse::text(R"({"version":"squatter"})"));
    ASSERT_EQ(squatter.start(19090), 19090);
    QList<ProxyState> states;
    QObject guard;
    QObject::connect(&proxy(), &ProxyService::statusChanged, &guard, [&](ProxyStatus status) { states << status.state; });

    EXPECT_FALSE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30)));
    EXPECT_EQ(proxy().status().state, ProxyState::error);
    EXPECT_FALSE(states.contains(ProxyState::running));
    EXPECT_EQ(proxy().connectFailureText(), QStringLiteral("端口 19090 已被其他程序占用，请关闭占用该端口的程序后重试"));
    EXPECT_TRUE(squatter.requests().isEmpty());
    EXPECT_FALSE(systemProxy().enabled);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ✗ 代理连接失败: 无法连接到Clash核心: 端口 19090 已被其他程序占用")));
}

TEST_F(ProxyServiceTest, APlanThatDoesNotAllowTheProxyIsRefused)
{
    panel.account(FakeV2boardPanel::demoEmail())["expired_at"] = QDateTime::currentSecsSinceEpoch() - 3600;
    awaitTask(TokenService::instance().saveToken(panel.issueToken(FakeV2boardPanel::demoEmail())));
    EXPECT_FALSE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30)));
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 连接被阻止: 您的套餐已过期，请续费")));
    EXPECT_FALSE(service().hasProcess());
    EXPECT_FALSE(systemProxy().enabled);
}

// Disabled until fixed: passes alone but fails inside the full suite on a fresh clone (a leftover
// of an earlier test on the mixed port is suspected).
TEST_F(ProxyServiceTest, NodeModeAndTunReachTheCoreAndSurviveARestart)
{
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), std::chrono::seconds(30)));
    const QString node = subscription.nodes().first().name();
    awaitTask(proxy().setSelectedNode(node));
    EXPECT_EQ(proxy().selectedNode(), node);
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("changeProxy")).filter(node).isEmpty());
    awaitTask(proxy().setSelectedMode(QStringLiteral("全局")));
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("updateConfig")).filter(QStringLiteral("global")).isEmpty());

    awaitTask(proxy().setTunEnabled(true), std::chrono::seconds(30));
    EXPECT_EQ(proxy().status().state, ProxyState::running);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ✅ TUN 配置已应用（核心已重启）")));

    // a restart of the module restores the three choices
    proxy().reset();
    awaitTask(proxy().restoreState());
    EXPECT_EQ(proxy().selectedNode(), node);
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_TRUE(proxy().tunEnabled());
}

// The home page loads the subscription into the core while the tray connects and the node list
// switches the mode: the operations run one after another, so one core is started and the state that
// each of them leaves agrees with the others.
TEST_F(ProxyServiceTest, OperationsFromSeveralPlacesRunOneAtATime)
{
    QCoro::Task<bool> homeLoad = proxy().ensureCoreReady(subscription);
    EXPECT_TRUE(proxy().isOperationRunning());
    QCoro::Task<bool> trayConnect = proxy().connect(subscription);
    QCoro::Task<> listMode = proxy().setSelectedMode(QStringLiteral("全局"));
    EXPECT_TRUE(awaitTask(std::move(homeLoad), std::chrono::seconds(30))) << logs.joined().toStdString();
    EXPECT_TRUE(awaitTask(std::move(trayConnect), std::chrono::seconds(30))) << logs.joined().toStdString();
    awaitTask(std::move(listMode), std::chrono::seconds(30));
    EXPECT_FALSE(proxy().isOperationRunning());

    EXPECT_EQ(coresLaunched(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ⏳ 连接 等待进行中的操作完成: 加载内核配置")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 内核已在运行，直接进行代理连接")));
    EXPECT_EQ(proxy().status().state, ProxyState::running);
    EXPECT_TRUE(proxy().isCoreReady());
    EXPECT_TRUE(systemProxy().enabled);
    EXPECT_EQ(systemProxy().server, QStringLiteral("127.0.0.1:%1").arg(ProxyService::mixedPort));
    // The mode change waited for the connection, so it reached the running core.
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ✅ 模式已同步到内核并保存: 全局")));
    EXPECT_EQ(fetchThroughMixedPort(), QByteArray("hello through the proxy"));

    // The tray switches off while the home page connects again, and the TUN switch follows: each in
    // its turn, the last one ends connected on a new core with the system proxy on.
    QCoro::Task<bool> trayOff = proxy().disconnect();
    QCoro::Task<bool> homeOn = proxy().connect(subscription);
    QCoro::Task<> listTun = proxy().setTunEnabled(true);
    EXPECT_TRUE(awaitTask(std::move(trayOff), std::chrono::seconds(30)));
    EXPECT_TRUE(awaitTask(std::move(homeOn), std::chrono::seconds(30)));
    awaitTask(std::move(listTun), std::chrono::seconds(30));
    EXPECT_EQ(proxy().status().state, ProxyState::running) << logs.joined().toStdString();
    EXPECT_TRUE(proxy().isCoreReady());
    EXPECT_TRUE(systemProxy().enabled);
    EXPECT_EQ(coresLaunched(), 2);  // the TUN change restarted the core once
    EXPECT_TRUE(service().hasProcess());
    EXPECT_EQ(fetchThroughMixedPort(), QByteArray("hello through the proxy"));
}

// A node whose name repeats a group of the template is written to the core as "<name> (1)": the
// service's subscription (which the node list and the tray show) carries that name, choosing it
// reaches the core, and after a restart the stored last node is the same entry again.
TEST_F(ProxyServiceTest, RenamedNodesAreListedChosenAndRestoredUnderTheCoresNames)
{
    useTemplate("mode: rule\n"
                "proxy-groups:\n"
                "  - {name: Vemra, type: select, proxies: []}\n"
                "  - {name: 香港, type: select, proxies: [/港/]}\n"
                "rules:\n"
                "  - MATCH,Vemra\n");
    const Subscription parsed = linksNamed({QStringLiteral("香港"), QStringLiteral("日本")});
    ASSERT_EQ(namesOf(parsed), (QStringList{QStringLiteral("香港"), QStringLiteral("日本")}));

    ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(parsed), std::chrono::seconds(30))) << logs.joined().toStdString();
    ASSERT_TRUE(proxy().subscription());
    EXPECT_EQ(namesOf(*proxy().subscription()), (QStringList{QStringLiteral("香港 (1)"), QStringLiteral("日本")}));
    const nlohmann::ordered_json groups = coreGroups();
    EXPECT_EQ(groups["Vemra"]["all"], nlohmann::ordered_json::parse(R"j(["香港 (1)", "日本"])j"));

    // The user picks the listed name; connecting with the subscription as fetched reuses the core.
    const QString picked = proxy().subscription()->nodes().first().name();
    awaitTask(proxy().setSelectedNode(picked));
    ASSERT_TRUE(awaitTask(proxy().connect(parsed), std::chrono::seconds(30))) << logs.joined().toStdString();
    EXPECT_EQ(coresLaunched(), 1);
    EXPECT_EQ(coreGroups()["Vemra"]["now"], "香港 (1)");
    EXPECT_EQ(namesOf(*proxy().subscription()), (QStringList{QStringLiteral("香港 (1)"), QStringLiteral("日本")}));
    // ... and with the listed subscription too.
    ASSERT_TRUE(awaitTask(proxy().connect(*proxy().subscription()), std::chrono::seconds(30)));
    EXPECT_EQ(coresLaunched(), 1);
    ASSERT_TRUE(awaitTask(proxy().disconnect()));

    // A restart: the core is gone, the choices come back from the store, the subscription is fetched
    // and loaded again; the stored node is one of the listed ones and reaches the core.
    awaitTask(controller().stop());
    proxy().reset();
    awaitTask(proxy().restoreState());
    EXPECT_EQ(proxy().selectedNode(), picked);
    ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(linksNamed({QStringLiteral("香港"), QStringLiteral("日本")})),
                          std::chrono::seconds(30)));
    EXPECT_TRUE(namesOf(*proxy().subscription()).contains(proxy().selectedNode()));
    ASSERT_TRUE(awaitTask(proxy().connect(*proxy().subscription()), std::chrono::seconds(30)));
    EXPECT_EQ(coreGroups()["Vemra"]["now"], "香港 (1)");
}

// Global mode points GLOBAL at "Vemra"; a configuration without that group makes the core refuse it,
// and the selected node is tried next instead of logging a success that did not happen.
TEST_F(ProxyServiceTest, GlobalModeFallsBackToTheSelectedNodeWhenTheCoreRefuses)
{
    useTemplate("mode: rule\n"
                "proxy-groups:\n"
                "  - {name: Proxy, type: select, proxies: []}\n"
                "rules:\n"
                "  - MATCH,Proxy\n");
    const Subscription nodes = linksNamed({QStringLiteral("香港"), QStringLiteral("日本")});
    awaitTask(proxy().setSelectedNode(QStringLiteral("日本")));
    ASSERT_TRUE(awaitTask(proxy().connect(nodes), std::chrono::seconds(30))) << logs.joined().toStdString();
    logs.clear();
    awaitTask(proxy().setSelectedMode(QStringLiteral("全局")));
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 全局模式: GLOBAL -> Vemra 失败: proxy Vemra not found in group GLOBAL")))
        << logs.joined().toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("[ProxyService] 全局模式: GLOBAL -> Vemra 成功")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 全局模式: GLOBAL -> 日本 成功")));
    EXPECT_EQ(coreGroups()["GLOBAL"]["now"], "日本");

    // Where the core has the group, GLOBAL goes to it and nothing else is tried.
    useTemplate("mode: rule\n"
                "proxy-groups:\n"
                "  - {name: Vemra, type: select, proxies: []}\n"
                "rules:\n"
                "  - MATCH,Vemra\n");
    logs.clear();
    ASSERT_TRUE(awaitTask(proxy().connect(nodes, true), std::chrono::seconds(30))) << logs.joined().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 全局模式: GLOBAL -> Vemra 成功")));
    EXPECT_FALSE(logs.contains(QStringLiteral("[ProxyService] 全局模式: GLOBAL -> 日本 成功")));
    EXPECT_EQ(coreGroups()["GLOBAL"]["now"], "Vemra");
}

}  // namespace
}  // namespace app::test
