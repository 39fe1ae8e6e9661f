// Every launch of the core through the proxy service's one gate, end to end: the fake panel, the fake
// core (a real child process whose controller listens on the fixed port 19090 once the user's
// configuration is loaded), the subscription download through the core and the pre-proxy. The
// subscription's host refuses direct connections; only the core's mixed proxy gets through to it. The
// cores connect back only once a test lets them, so that each race is set up by what has happened,
// not by how fast it happened.

#include "config_in_force.h"
#include "core_fixture.h"

#include "config/app_config.h"
#include "fakes/fake_v2board_panel.h"
#include "panel/network_service.h"
#include "panel/token_service.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace app::test {
namespace {

using namespace std::chrono_literals;

class CoreLaunchGateTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_NE(panel.start(), 0);
        unreachable = closedPort();
        setSwitch("FAKE_CORE_PORT_MAP", QStringLiteral(R"({"%1": %2})").arg(unreachable).arg(panel.url().port()));
        coresMayConnect = folders.root() + QStringLiteral("/cores-may-connect");
        setSwitch("FAKE_CORE_CONNECT_WHEN", coresMayConnect);

        usePanelAt(panel.apiUrl());
        ProxyService::resetSettings();
        ProxyService::mixedPort = freePortPair();
        ASSERT_NE(ProxyService::mixedPort, 0);
        SystemProxyService::resetForTests();
        auto& proxy = ProxyService::instance();
        proxy.reset();
        ProxyService::Timings timings;
        timings.coreSettle = 300ms;
        timings.silentSettle = 50ms;
        proxy.setTimings(timings);
        CoreConfigLoader::instance().seams().settle = 50ms;
        ControllerClient::setDefaultBaseAddress(QUrl(QStringLiteral("http://127.0.0.1:19090")));
        PreProxyService::instance().reset();
        PreProxyService::Timings preProxyTimings;
        preProxyTimings.settle = 100ms;
        PreProxyService::instance().setTimings(preProxyTimings);

        // The refresh goes through the core, as the module wires it.
        SubscriptionService& subscriptions = SubscriptionService::instance();
        subscriptions.clearCache();
        subscriptions.setViaProxySetting([] { return true; });
        subscriptions.setCoreStarter([] { return ProxyService::instance().holdCoreForSubscription(); });
        awaitTask(TokenService::instance().saveToken(panel.issueToken(FakeV2boardPanel::demoEmail())));

        subscription = Subscription::real(SubscriptionService::parseSubscription(panel.shareLinks().join('\n')));
        ASSERT_EQ(subscription.nodes().size(), 3);
    }

    void TearDown() override
    {
        SubscriptionService& subscriptions = SubscriptionService::instance();
        subscriptions.setViaProxySetting({});
        subscriptions.setCoreStarter({});
        subscriptions.clearCache();
        awaitTask(TokenService::instance().clear());
        PreProxyService::instance().reset();
        ProxyService::instance().reset();
        CoreFixture::TearDown();
    }

    // A configuration whose panel API is at `apiUrl`, whose subscription host is the address that
    // refuses direct connections, and whose pre-proxy section has one relay node (not forced).
    void usePanelAt(const QString& apiUrl)
    {
        AppConfig config = AppConfig::builtinDefault();
        config.apiSettings.urls = {apiUrl};
        config.apiSettings.subscriptionUrls = {unreachableUrl()};
        config.preProxy.enabled = true;
        PreProxyNode node;
        node.name = QStringLiteral("relay");
        node.server = QStringLiteral("127.0.0.1");
        node.port = 443;
        node.cipher = QStringLiteral("aes-128-gcm");
        node.password = QStringLiteral("pw");
        config.preProxy.nodes = {node};
        putConfigInForce(config);
        NetworkService::instance().init();
        NetworkService::instance().setTimeouts(3000ms, 3000ms);
        awaitTask(NetworkService::instance().configureProxy(), 20s);
    }

    QString unreachableUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(unreachable); }

    // The cores launched until now connect back (and every later one at once).
    void letCoresConnect()
    {
        QFile file(coresMayConnect);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    ProxyService& proxy() { return ProxyService::instance(); }
    SubscriptionService& subscriptions() { return SubscriptionService::instance(); }

    int coresLaunched() const
    {
        return static_cast<int>(std::count_if(launcher.launches().begin(), launcher.launches().end(),
                                              [](const RecordedLaunch& launch) { return launch.longRunning; }));
    }

    // The subscription downloads that reached the panel, by the address they were sent to: only the
    // core's proxy reaches it at the unreachable one.
    std::string subscriptionDownloadHosts() const
    {
        QStringList hosts;
        for (const RecordedRequest& request : panel.requestsTo(QStringLiteral("/api/v1/client/subscribe")))
            hosts << request.header(QStringLiteral("host"));
        return hosts.join(QStringLiteral(", ")).toStdString();
    }
    std::string unreachableHost() const { return QStringLiteral("127.0.0.1:%1").arg(unreachable).toStdString(); }

    static bool portAnswers(int port)
    {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
        return socket.waitForConnected(2000);
    }

    SystemProxySetting systemProxy() { return awaitTask(SystemProxyValues::instance().read()); }

    // What a connect leaves when it ends connected on the user's configuration, and nothing else runs.
    void expectConnectedOnOneCore()
    {
        EXPECT_EQ(proxy().status().state, ProxyState::running) << logs.joined().toStdString();
        EXPECT_TRUE(proxy().isCoreReady());
        EXPECT_TRUE(awaitTask(proxy().isCoreRunning()));
        EXPECT_TRUE(systemProxy().enabled);
        EXPECT_EQ(systemProxy().server, QStringLiteral("127.0.0.1:%1").arg(ProxyService::mixedPort));
        EXPECT_TRUE(portAnswers(ProxyService::mixedPort));
        EXPECT_FALSE(portAnswers(ProxyService::mixedPort + 1));  // no minimal or pre-proxy core is left
        EXPECT_FALSE(proxy().isOperationRunning());
    }

    FakeV2boardPanel panel;
    quint16 unreachable = 0;
    QString coresMayConnect;
    Subscription subscription = Subscription::empty();
};

// Alone, the proxied refresh starts the core silently with the minimal configuration on the mixed
// port + 1 and downloads through it; the connection is not touched and the gate opens again.
TEST_F(CoreLaunchGateTest, AProxiedRefreshAloneStartsTheCoreSilentlyAndDownloadsThroughIt)
{
    letCoresConnect();
    const Subscription fetched = awaitTask(subscriptions().fetchSubscription(), 30s);
    EXPECT_EQ(fetched.nodes().size(), 3) << logs.joined().toStdString();
    EXPECT_EQ(subscriptionDownloadHosts(), unreachableHost());
    EXPECT_TRUE(logs.contains(QStringLiteral("[SubscriptionService] 代理: 127.0.0.1:%1").arg(ProxyService::mixedPort + 1)));

    EXPECT_EQ(coresLaunched(), 1);
    EXPECT_TRUE(portAnswers(ProxyService::mixedPort + 1));
    EXPECT_EQ(NetworkService::instance().mainProxyPort(), std::optional<int>(ProxyService::mixedPort + 1));
    EXPECT_FALSE(proxy().isCoreReady());
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(systemProxy().enabled);
    EXPECT_FALSE(proxy().isOperationRunning());

    // The connect that follows replaces the minimal core with the user's configuration.
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), 30s)) << logs.joined().toStdString();
    EXPECT_EQ(coresLaunched(), 2);
    expectConnectedOnOneCore();
}

// The tray connects while the home page refreshes the subscription through the proxy and the
// transport asks for the pre-proxy: the refresh and the pre-proxy wait for the connect, then use the
// core it started. One core is launched, and it ends connected.
TEST_F(CoreLaunchGateTest, ARefreshAndAPreProxyStartDuringAConnectUseTheConnectsCore)
{
    QCoro::Task<bool> trayConnect = proxy().connect(subscription);
    ASSERT_TRUE(waitUntil([&] { return coresLaunched() == 1; }, 20s)) << logs.joined().toStdString();
    QCoro::Task<Subscription> homeRefresh = subscriptions().fetchSubscription();
    QCoro::Task<bool> preProxyStart = PreProxyService::instance().start();
    ASSERT_TRUE(waitUntil(
        [&] {
            return logs.contains(QStringLiteral("[ProxyService] ⏳ 代理拉取订阅 等待进行中的操作完成: 连接"))
                   && logs.contains(QStringLiteral("[ProxyService] ⏳ 启动前置代理 等待进行中的操作完成: 连接"));
        },
        20s))
        << logs.joined().toStdString();

    letCoresConnect();
    EXPECT_TRUE(awaitTask(std::move(trayConnect), 30s)) << logs.joined().toStdString();
    const Subscription fetched = awaitTask(std::move(homeRefresh), 30s);
    EXPECT_TRUE(awaitTask(std::move(preProxyStart), 30s));

    EXPECT_EQ(fetched.nodes().size(), 3);
    EXPECT_EQ(subscriptionDownloadHosts(), unreachableHost());
    EXPECT_TRUE(logs.contains(QStringLiteral("[SubscriptionService] 代理: 127.0.0.1:%1").arg(ProxyService::mixedPort)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[PreProxyService] ✅ 内核已运行用户配置，不重新启动前置代理内核")));
    EXPECT_FALSE(PreProxyService::instance().isRunning());
    EXPECT_EQ(coresLaunched(), 1);
    expectConnectedOnOneCore();
}

// The reverse order: the refresh has started the core silently when the home page connects. The
// connect waits until the download through that core has ended, then loads the user's configuration
// into a core of its own.
TEST_F(CoreLaunchGateTest, AConnectDuringAProxiedRefreshWaitsForTheDownload)
{
    // The panel takes a second over the download: time enough for a connect that did not wait to
    // replace the core under it.
    FakeResponse slow = FakeResponse::text(panel.shareLinks().join(QLatin1Char('\n')).toUtf8().toBase64());
    slow.delayMs = 1000;
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/client/subscribe"), slow);

    QCoro::Task<Subscription> trayRefresh = subscriptions().fetchSubscription();
    ASSERT_TRUE(waitUntil([&] { return coresLaunched() == 1; }, 20s)) << logs.joined().toStdString();
    EXPECT_EQ(proxy().runningOperation(), QStringLiteral("代理拉取订阅"));
    QCoro::Task<bool> homeConnect = proxy().connect(subscription);
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[ProxyService] ⏳ 连接 等待进行中的操作完成: 代理拉取订阅")); }, 20s))
        << logs.joined().toStdString();

    letCoresConnect();
    const Subscription fetched = awaitTask(std::move(trayRefresh), 30s);
    EXPECT_TRUE(awaitTask(std::move(homeConnect), 30s)) << logs.joined().toStdString();

    EXPECT_EQ(fetched.nodes().size(), 3);
    EXPECT_EQ(subscriptionDownloadHosts(), unreachableHost());
    EXPECT_TRUE(logs.contains(QStringLiteral("[SubscriptionService] 代理: 127.0.0.1:%1").arg(ProxyService::mixedPort + 1)));
    EXPECT_FALSE(logs.contains(QStringLiteral("[SubscriptionService] ⚠️ 代理拉取失败")));
    EXPECT_EQ(coresLaunched(), 2);
    expectConnectedOnOneCore();
}

// The panel can be reached only through the pre-proxy: the connect's plan check asks it through a
// pre-proxy core that it launches inside the connect's turn (waiting for the connect would wait
// forever), and the connect then starts the user's core in its place.
TEST_F(CoreLaunchGateTest, APlanCheckThatNeedsThePreProxyLaunchesItInsideTheConnect)
{
    usePanelAt(unreachableUrl() + QLatin1Char('/'));
    letCoresConnect();
    panel.account(FakeV2boardPanel::demoEmail())["expired_at"] = QDateTime::currentSecsSinceEpoch() - 3600;
    EXPECT_FALSE(awaitTask(proxy().connect(subscription), 30s)) << logs.joined().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 连接被阻止: 您的套餐已过期，请续费")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 🔓 启动前置代理 在进行中的操作内运行: 连接")));
    EXPECT_TRUE(PreProxyService::instance().isRunning());
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_EQ(coresLaunched(), 1);
    EXPECT_FALSE(proxy().isOperationRunning());

    panel.account(FakeV2boardPanel::demoEmail())["expired_at"] = QDateTime::currentSecsSinceEpoch() + 86400;
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), 30s)) << logs.joined().toStdString();
    EXPECT_EQ(coresLaunched(), 2);
    EXPECT_FALSE(PreProxyService::instance().isRunning());
    expectConnectedOnOneCore();
}

}  // namespace
}  // namespace app::test
