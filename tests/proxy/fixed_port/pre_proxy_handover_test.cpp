// The hand-over between the pre-proxy and the user's core, end to end: the panel transport, the
// download client, the pre-proxy service and the proxy service with the fake core (a real child
// process whose controller listens on the fixed port 19090 once the user's configuration is loaded).
// The panel cannot be reached directly; only the core's mixed proxy gets through to it.

#include "unreachable_panel_fixture.h"

#include "panel/app_http_client.h"
#include "proxy/core_config_loader.h"
#include "proxy/subscription.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;

class PreProxyHandoverTest : public UnreachablePanelFixture {
protected:
    void SetUp() override
    {
        UnreachablePanelFixture::SetUp();
        ProxyService::Timings timings;
        timings.coreSettle = 300ms;
        ProxyService::instance().setTimings(timings);
        CoreConfigLoader::instance().seams().settle = 50ms;
        AppHttpClient::instance().setPreProxyPollInterval(100ms);
    }

    void route(bool forced)
    {
        usePreProxyConfig(forced, panelUrl(), QStringLiteral("pw"));
        awaitTask(network().configureProxy(), 20s);
    }

    QString panelUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/v1/guest/comm/config").arg(unreachable);
    }

    int getPanelConfig() { return awaitTask(network().get(panelUrl()), 20s).statusCode; }

    // The subscription's configuration loaded into the core before any connect.
    void readyTheCore()
    {
        const QList<ProxyNode> nodes = {ProxyNode(QStringLiteral("0"), QStringLiteral("香港 01"), QStringLiteral("ss"),
                                                  QStringLiteral("127.0.0.1"), 1, QStringLiteral("pw"),
                                                  QStringLiteral("aes-128-gcm"))};
        ASSERT_TRUE(awaitTask(ProxyService::instance().ensureCoreReady(Subscription::real(nodes)), 30s))
            << logs.joined().toStdString();
        ASSERT_TRUE(ProxyService::instance().isCoreReady());
    }

    int coreLaunches() const { return logs.count(QStringLiteral("[DesktopCoreService] 启动核心进程: ")); }
    int configsLoaded() const { return recorded(QStringLiteral("LINK")).filter(QStringLiteral("setupConfig")).size(); }

};

// Outside forced mode: once the subscription's configuration has replaced the pre-proxy one in the
// same core, a failed direct request goes through the user's core on the mixed port.
TEST_F(PreProxyHandoverTest, AfterTheCoreIsReadiedTheFallbackGoesThroughTheUsersCore)
{
    route(false);
    ASSERT_EQ(getPanelConfig(), 200) << logs.joined().toStdString();
    ASSERT_TRUE(PreProxyService::instance().isRunning());

    readyTheCore();
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 桌面平台: 核心已在运行（前置代理），直接更新配置")));
    EXPECT_EQ(coreLaunches(), 1);
    EXPECT_EQ(configsLoaded(), 2);
    // The pre-proxy no longer runs in that core: no health check of its own may stop the core.
    EXPECT_TRUE(logs.contains(QStringLiteral("[PreProxyService] 🔄 外部关闭了共享核心，重置前置代理状态")));
    EXPECT_FALSE(PreProxyService::instance().isRunning());
    EXPECT_FALSE(PreProxyService::instance().isHealthCheckActive());
    EXPECT_TRUE(PreProxyService::instance().isServing());

    logs.clear();
    EXPECT_EQ(getPanelConfig(), 200) << logs.joined().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] 🔗 Fallback 使用代理: 127.0.0.1:%1").arg(ProxyService::mixedPort)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] ✅ 前置代理成功")));
    EXPECT_EQ(coreLaunches(), 0);
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/guest/comm/config")), 2);
}

// Forced mode: the routing decided after the core was readied keeps the user's configuration in
// the core and moves the main route to the mixed port; the download client uses it at once.
TEST_F(PreProxyHandoverTest, ForcedModeMovesToTheMixedPortAndKeepsTheUsersCore)
{
    route(true);
    ASSERT_EQ(network().mainProxyPort(), std::optional<int>(ProxyService::mixedPort + 1)) << logs.joined().toStdString();
    ASSERT_EQ(getPanelConfig(), 200);

    readyTheCore();  // asks the transport to decide its routing again
    ASSERT_TRUE(waitUntil([&] {
        return logs.contains(QStringLiteral("[NetworkService] 📡 用户代理已就绪，使用端口: %1").arg(ProxyService::mixedPort));
    })) << logs.joined().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[PreProxyService] ✅ 内核已运行用户配置，不重新启动前置代理内核")));
    EXPECT_FALSE(PreProxyService::instance().isHealthCheckActive());
    EXPECT_EQ(network().mainProxyPort(), std::optional<int>(ProxyService::mixedPort));
    EXPECT_EQ(coreLaunches(), 1);
    EXPECT_EQ(configsLoaded(), 2);

    logs.clear();
    EXPECT_EQ(getPanelConfig(), 200) << logs.joined().toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("降级")));

    const HttpResponse download = awaitTask(AppHttpClient::instance().get(QUrl(panelUrl())), 20s);
    EXPECT_EQ(download.statusCode, 200);
    EXPECT_TRUE(logs.contains(QStringLiteral("🔗 桌面平台使用代理端口: %1").arg(ProxyService::mixedPort)));
    EXPECT_FALSE(logs.contains(QStringLiteral("启动前置代理")));
    EXPECT_EQ(coreLaunches(), 0);
    EXPECT_EQ(configsLoaded(), 2);
    EXPECT_TRUE(ProxyService::instance().isCoreReady());
}

}  // namespace
}  // namespace app::test
