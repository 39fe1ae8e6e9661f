/*
 * Checks which route AppHttpClient takes for a request (a running user proxy, the pre-proxy or a
 * direct connection) and what it throws when the routes it may use have failed. Each test sets a
 * pre-proxy configuration, sends requests to the fake panel and then reads the route from request
 * counts and log lines. The client and the services are process-wide, so their state outlives a
 * single request. The last test calls PreProxyService itself.
 */
#include "panel/app_http_client.h"
#include "panel_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

class AppHttpClientTest : public TransportTest {
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        AppHttpClient::instance().setPreProxyPollInterval(10ms);
        panel.route("GET", "/rules.yaml", FakeResponse::text("rules: []"));
    }

    void usePreProxy(const PreProxyConfig& config) { useConfig(configWith({panel.baseUrl()}, config)); }

    // Returns the exception's message for the caller to compare. A request that succeeds adds a
    // failure and yields a null string, and an exception of another type escapes to the test.
    QString expectFailure(const QUrl& url, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
    {
        try {
            awaitTask(AppHttpClient::instance().get(url, timeout));
        } catch (const ConnectionFailedException& error) {
            EXPECT_EQ(error.title(), "网络连接失败");
            return error.message();
        }
        ADD_FAILURE() << "expected ConnectionFailedException";
        return {};
    }

    AppHttpClient& client = AppHttpClient::instance();
};

TEST_F(AppHttpClientTest, DirectRouteReturnsEveryStatus)
{
    usePreProxy(preProxyConfig(false, false));
    // A 404 is still a reply, so it comes back as a value; the refused URL below is what makes the
    // client throw.
    panel.route("GET", "/gone", FakeResponse::text("gone", "text/plain", 404));
    const HttpResponse reply = awaitTask(client.get(panel.url("/gone")));
    EXPECT_EQ(reply.statusCode, 404);
    EXPECT_EQ(reply.text(), "gone");
    EXPECT_FALSE(reply.request);
    EXPECT_TRUE(log.contains("[AppHttpClient] ✅ 直连成功"));
    EXPECT_EQ(expectFailure(refusedUrl()), "无法连接到服务器，请检查网络设置。");
}

TEST_F(AppHttpClientTest, RunningUserProxyCarriesTheRequestAndDirectFollowsWhenItDies)
{
    usePreProxy(preProxyConfig(false, false));
    LoopbackHttpProxy userProxy;
    // The client looks for the user's proxy on mixedPort, so the loopback proxy has to listen on
    // exactly that port.
    ASSERT_TRUE(userProxy.start(quint16(ProxyService::mixedPort)));
    ProxyService::instance().setStatus({ProxyState::running});

    EXPECT_EQ(awaitTask(client.get(panel.url("/rules.yaml"))).text(), "rules: []");
    EXPECT_EQ(userProxy.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppHttpClient] 🔗 使用代理: 127.0.0.1:%1").arg(ProxyService::mixedPort)));

    // Only the listener goes away; the status still says running. The client therefore tries the
    // dead port first and then falls back.
    userProxy.stop();
    EXPECT_EQ(awaitTask(client.get(panel.url("/rules.yaml"))).statusCode, 200);
    EXPECT_TRUE(log.contains("，尝试直连..."));
    // One request arrived through the proxy and one directly.
    EXPECT_EQ(panel.countTo("/rules.yaml"), 2);
}

TEST_F(AppHttpClientTest, InvalidUtf8IsAFailedAttempt)
{
    usePreProxy(preProxyConfig(false, false));
    // A lone 0xE9 byte is é in Latin-1 but no valid UTF-8, and the declared charset does not
    // rescue it.
    panel.route("GET", "/latin1", FakeResponse::text("caf\xe9", "text/plain; charset=iso-8859-1"));
    LoopbackHttpProxy userProxy;
    ASSERT_TRUE(userProxy.start(quint16(ProxyService::mixedPort)));
    ProxyService::instance().setStatus({ProxyState::running});
    EXPECT_EQ(expectFailure(panel.url("/latin1")), "无法连接到服务器，请检查网络设置。");
    EXPECT_EQ(userProxy.count(), 1);
    EXPECT_EQ(panel.countTo("/latin1"), 2);  // through the proxy, then directly
}

TEST_F(AppHttpClientTest, ForcedModeUsesOnlyThePreProxyOnceItRuns)
{
    usePreProxy(preProxyConfig(true, true));
    EXPECT_EQ(awaitTask(client.get(panel.url("/rules.yaml"))).statusCode, 200);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(preProxy.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppHttpClient] 🔗 桌面平台使用代理端口: %1").arg(ProxyService::mixedPort + 1)));

    // The pre-proxy runs but cannot carry the request: no direct attempt.
    preProxy.stop();
    // The panel count below stays at the 1 from the first request, which rules out a direct
    // attempt.
    EXPECT_EQ(expectFailure(panel.url("/rules.yaml")), "前置代理连接失败，请稍后重试。");
    EXPECT_EQ(panel.countTo("/rules.yaml"), 1);
}

TEST_F(AppHttpClientTest, ForcedModeGoesDirectWhenThePreProxyNeverComesUp)
{
    launchSucceeds = false;
    usePreProxy(preProxyConfig(true, true));
    EXPECT_EQ(awaitTask(client.get(panel.url("/rules.yaml"))).statusCode, 200);
    EXPECT_TRUE(log.contains("[AppHttpClient] ⚠️ 桌面前置代理启动超时"));
    EXPECT_TRUE(log.contains("[AppHttpClient] ⚠️ 强制模式但前置代理未就绪，尝试直连..."));
    EXPECT_EQ(expectFailure(refusedUrl()), "前置代理未就绪，直连也失败。");

    // Forced without nodes is not forced at all.
    usePreProxy(preProxyConfig(true, true, false));
    // The forced requests above may have counted launches, so the check starts again from zero.
    launches = 0;
    EXPECT_EQ(awaitTask(client.get(panel.url("/rules.yaml"))).statusCode, 200);
    EXPECT_EQ(launches, 0);
}

TEST_F(AppHttpClientTest, WithoutATimeOutAHangingServerEndsAtTheDefaultBound)
{
    usePreProxy(preProxyConfig(false, false));
    panel.route("GET", "/hang", [](const RecordedRequest&) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    // The request passes no time-out of its own, so this bound has to end the wait.
    client.setDefaultTimeout(300ms);
    EXPECT_EQ(expectFailure(panel.url("/hang")), "无法连接到服务器，请检查网络设置。");
}

TEST_F(AppHttpClientTest, PreProxyStartChecksTheRunningPortAndStartsAgainWhenItIsGone)
{
    auto& preProxyService = PreProxyService::instance();
    useConfig(configWith({panel.baseUrl()}, preProxyConfig(false, false)));
    EXPECT_FALSE(awaitTask(preProxyService.start()));
    EXPECT_TRUE(log.contains("[PreProxyService] ⚠️ 前置代理未启用"));

    useConfig(configWith({panel.baseUrl()}, preProxyConfig(true, false)));
    EXPECT_TRUE(awaitTask(preProxyService.start()));
    EXPECT_TRUE(awaitTask(preProxyService.start()));  // already running, its port answers
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(log.contains("[PreProxyService] ✅ 内核已在运行，端口验证通过"));

    // The service still believes the core is running; only the port check can reveal that it is
    // gone, which brings the launches from 1 to 2.
    preProxy.stop();
    EXPECT_TRUE(awaitTask(preProxyService.start()));
    EXPECT_EQ(launches, 2);
    EXPECT_TRUE(log.contains("[PreProxyService] ⚠️ 内核标记为运行但端口不可用，重新启动"));
    EXPECT_EQ(PreProxyService::port(), ProxyService::mixedPort + 1);
}

}  // namespace
