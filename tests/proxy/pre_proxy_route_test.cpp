// The module's own panel requests through the pre-proxy, end to end: the panel transport, the
// pre-proxy service and the fake core (a real child process) on loopback. The panel cannot be reached
// directly (its address refuses connections); only the core's mixed proxy gets through to it.

#include "unreachable_panel_fixture.h"

#include "proxy/core_config_loader.h"

#include <QFile>

namespace app::test {
namespace {

using namespace std::chrono_literals;

class PreProxyRouteTest : public UnreachablePanelFixture {
protected:
    void SetUp() override
    {
        UnreachablePanelFixture::SetUp();
        statusConnection = QObject::connect(&PreProxyService::instance(), &PreProxyService::statusChanged,
                                            &PreProxyService::instance(),
                                            [this](PreProxyStatus status) { statuses << status; });
    }

    void TearDown() override
    {
        QObject::disconnect(statusConnection);
        UnreachablePanelFixture::TearDown();
    }

    // Puts the pre-proxy section in force and lets the transport decide its routing.
    void route(bool forced)
    {
        usePreProxyConfig(forced, panelUrl(QStringLiteral("/")), QStringLiteral("secret-pw"));
        network().init();
        awaitTask(network().configureProxy(), 20s);
    }

    QString panelUrl(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(unreachable).arg(path);
    }

    // A GET of the panel's configuration through the transport.
    HttpResponse getPanelConfig()
    {
        return awaitTask(network().get(panelUrl(QStringLiteral("/api/v1/guest/comm/config"))), 20s);
    }

    QStringList proxiedPanelRequests() const
    {
        return recorded(QStringLiteral("PROXY GET %1").arg(panelUrl(QStringLiteral("/api/v1/guest/comm/config"))));
    }

    QString coreConfigText() const
    {
        QFile file(CoreConfigLoader::configFilePath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    QList<PreProxyStatus> statuses;
    QMetaObject::Connection statusConnection;
};

TEST_F(PreProxyRouteTest, ADirectFailureStartsThePreProxyCoreWhichCarriesTheRequest)
{
    route(false);
    EXPECT_FALSE(network().mainProxyPort().has_value());
    EXPECT_FALSE(service().hasProcess());  // nothing starts before a request fails

    const HttpResponse response = getPanelConfig();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.text().contains(QStringLiteral("is_email_verify")));
    EXPECT_EQ(proxiedPanelRequests().size(), 1);
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/guest/comm/config")), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] ⚠️ 直连失败: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] 🔗 Fallback 使用代理: 127.0.0.1:%1").arg(ProxyService::mixedPort + 1)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] ✅ 前置代理成功")));

    // The shared core runs the pre-proxy configuration, loaded through "config.yaml".
    auto& preProxy = PreProxyService::instance();
    EXPECT_TRUE(preProxy.isRunning());
    EXPECT_TRUE(preProxy.isHealthCheckActive());
    EXPECT_EQ(statuses, (QList<PreProxyStatus>{PreProxyStatus::starting, PreProxyStatus::running}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[PreProxyService] ✅ 桌面内核已启动，端口: %1").arg(ProxyService::mixedPort + 1)));
    const QString config = coreConfigText();
    EXPECT_TRUE(config.contains(QStringLiteral("mixed-port: %1\n").arg(ProxyService::mixedPort + 1)));
    EXPECT_TRUE(config.contains(QStringLiteral("  - name: PreProxy\n")));
    EXPECT_FALSE(QFile::exists(CoreConfigLoader::preProxyConfigFilePath()));
    EXPECT_EQ(QFile::permissions(CoreConfigLoader::configFilePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("setupConfig")).isEmpty());
    EXPECT_FALSE(logs.joined().contains(QStringLiteral("secret-pw")));

    // The main route stays direct; the next failure uses the running pre-proxy without a new start.
    EXPECT_FALSE(network().mainProxyPort().has_value());
    EXPECT_EQ(getPanelConfig().statusCode, 200);
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/guest/comm/config")), 2);  // only the core reaches it
    EXPECT_EQ(statuses.size(), 2);
    EXPECT_EQ(logs.count(QStringLiteral("[NetworkService] ⏳ 内核未就绪，尝试启动...")), 1);
}

TEST_F(PreProxyRouteTest, ForcedModeSendsEveryRequestThroughThePreProxyPort)
{
    route(true);
    ASSERT_TRUE(PreProxyService::instance().isRunning()) << logs.joined().toStdString();
    EXPECT_EQ(network().mainProxyPort(), std::optional<int>(ProxyService::mixedPort + 1));
    EXPECT_FALSE(network().isFallbackEnabled());
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] 📡 仅前置代理运行，使用端口: %1").arg(ProxyService::mixedPort + 1)));

    EXPECT_EQ(getPanelConfig().statusCode, 200);
    EXPECT_EQ(proxiedPanelRequests().size(), 1);
    EXPECT_FALSE(logs.contains(QStringLiteral("降级")));

    // Deciding the routing again finds the running pre-proxy and keeps its core.
    logs.clear();
    network().refreshProxyConfig();
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[NetworkService] ✅ 前置代理已启动，使用代理")); }));
    EXPECT_TRUE(logs.contains(QStringLiteral("[PreProxyService] ✅ 内核已在运行，端口验证通过")));
    EXPECT_EQ(recorded(QStringLiteral("LINK")).filter(QStringLiteral("\"setupConfig")).size(), 1);
    EXPECT_EQ(network().mainProxyPort(), std::optional<int>(ProxyService::mixedPort + 1));
}

// The pre-proxy core goes away in forced mode: a direct retry that works moves the transport to a
// direct route with its health check. The silent core start for a subscription download then hands
// the pre-proxy port back to the transport, which leaves the fallen-back state behind.
TEST_F(PreProxyRouteTest, TheSilentCoreStartTakesTheTransportBackFromItsDirectFallback)
{
    panel.route("GET", "/direct", FakeResponse::text("reachable directly"));
    route(true);
    ASSERT_TRUE(PreProxyService::instance().isRunning()) << logs.joined().toStdString();

    awaitTask(controller().stop());  // the pre-proxy port is gone
    const HttpResponse direct = awaitTask(network().get(panel.url(QStringLiteral("/direct")).toString()), 20s);
    EXPECT_EQ(direct.statusCode, 200);
    EXPECT_TRUE(logs.contains(QStringLiteral("[NetworkService] ✅ 直连成功")));
    EXPECT_TRUE(network().isDegraded());
    EXPECT_TRUE(network().isHealthCheckRunning());
    EXPECT_FALSE(network().mainProxyPort().has_value());

    logs.clear();
    ASSERT_TRUE(awaitTask(ProxyService::instance().startCoreForSubscription(), 20s)) << logs.joined().toStdString();
    const QStringList expected = {
        QStringLiteral("[ProxyService] 📡 通知 NetworkService 代理端口已就绪..."),
        QStringLiteral("[NetworkService] 🔒 强制启用代理: 127.0.0.1:%1").arg(ProxyService::mixedPort + 1),
        QStringLiteral("[NetworkService] ✅ 代理已强制启用"),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(logs.contains(line)) << line.toStdString();
    EXPECT_FALSE(network().isDegraded());
    EXPECT_FALSE(network().isHealthCheckRunning());
    EXPECT_EQ(network().mainProxyPort(), std::optional<int>(ProxyService::mixedPort + 1));
    EXPECT_FALSE(ProxyService::instance().isCoreReady());

    // The core runs the minimal configuration and carries the panel requests on the main route.
    const QString minimal = QString::fromUtf8([] {
        QFile file(CoreConfigLoader::preProxyConfigFilePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    EXPECT_TRUE(minimal.startsWith(QStringLiteral("# 最小配置 - 仅包含前置代理节点\n")));
    EXPECT_EQ(getPanelConfig().statusCode, 200);
    EXPECT_EQ(proxiedPanelRequests().size(), 1);
    EXPECT_FALSE(logs.contains(QStringLiteral("直连成功")));
}

}  // namespace
}  // namespace app::test
