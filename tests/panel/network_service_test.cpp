/*
 * Sends requests through the NetworkService singleton over loopback sockets and checks which way
 * each one goes: direct, through the pre-proxy, through the user's proxy, or nowhere. The fixture
 * tests call route() before their first request, since it puts the configuration in force and
 * waits until the routing is decided. The outcome is then read from the reply or exception, from
 * the request counts of the fake servers and from the log. Routing state stays in the singletons
 * from one step to the next, so the steps within a test cannot be reordered. The last test needs
 * no server and checks the static tables and text helpers.
 */
#include "common/manual_clock.h"
#include "panel/network_service.h"
#include "panel_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// A reply that never comes, so that only the client's own time-out, kept short by the fixture, can
// end the request.
FakeResponse hanging()
{
    FakeResponse response;
    response.hang = true;
    return response;
}

class NetworkServiceTest : public TransportTest {};

// With the pre-proxy off, an HTTP error status is still a reply: the 404 comes back with its body
// and its request. Only a request that gets no reply at all throws.
TEST_F(NetworkServiceTest, DirectModeReturnsEveryReplyAndMapsATimeOutWithoutRetry)
{
    route(preProxyConfig(false, false));
    EXPECT_FALSE(NetworkService::instance().isFallbackEnabled());
    EXPECT_TRUE(log.contains("[NetworkService] 📡 前置代理未启用，使用直连"));
    panel.route("GET", "/missing", FakePanel::v2Error("nope", 404));
    panel.route("GET", "/slow", hanging());

    const HttpResponse missing = awaitTask(NetworkService::instance().get(panel.url("/missing").toString()));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.request->method, "GET");
    EXPECT_TRUE(missing.text().contains("nope"));
    try {
        awaitTask(NetworkService::instance().get(panel.url("/slow").toString()));
        FAIL() << "a hanging reply must fail";
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "请求超时");
    }
    // A receive time-out counts as retryable in the table of RetryRuleAndMessages, so these zeros
    // show that direct mode itself rules out a retry, whatever the kind of error.
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(preProxy.count(), 0);
}

// Enabled but not forced means fallback mode: the first attempt goes direct, and the pre-proxy is
// started only after that attempt has failed.
TEST_F(NetworkServiceTest, FallbackModeRetriesARefusedGetThroughThePreProxy)
{
    route(preProxyConfig(true, false));
    EXPECT_TRUE(NetworkService::instance().isFallbackEnabled());
    EXPECT_FALSE(NetworkService::instance().mainProxyPort());
    panel.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"email", "a@b.c"}}));
    // The proxy sends requests for the refused port on to the panel. Nothing listens on that port
    // itself, so a 200 can only have come by way of the proxy.
    preProxy.mapPort(refused, panel.port());  // reachable only through the proxy

    const HttpResponse reply = awaitTask(NetworkService::instance().get(refusedUrl("/api/v1/user/info")));

    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(launches, 1);  // the pre-proxy was started for the retry
    ASSERT_EQ(preProxy.count(), 1);
    // The proxy sees the address the caller asked for, closed port included; the mapping to the
    // panel happens behind it.
    EXPECT_EQ(preProxy.requests().first().url, refusedUrl("/api/v1/user/info"));
    EXPECT_EQ(panel.countTo("/api/v1/user/info"), 1);
    EXPECT_TRUE(log.contains("[NetworkService] 🔄 尝试前置代理..."));
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] 🔗 Fallback 使用代理: 127.0.0.1:%1")
                                 .arg(ProxyService::mixedPort + 1)));
    EXPECT_TRUE(log.contains("[NetworkService] ✅ 前置代理成功"));
    EXPECT_FALSE(NetworkService::instance().mainProxyPort());  // the main route stays direct
}

TEST_F(NetworkServiceTest, FallbackChainEndsWithTheUserProxyOrConnectionFailed)
{
    // The launcher now reports failure, which takes the pre-proxy out of the chain. The user's
    // proxy is not running either, so no route is left and the caller gets
    // ConnectionFailedException with a title and a text.
    launchSucceeds = false;
    route(preProxyConfig(true, false));
    try {
        awaitTask(NetworkService::instance().get(refusedUrl()));
        FAIL() << "every route failed";
    } catch (const ConnectionFailedException& error) {
        EXPECT_EQ(error.title(), "网络连接失败");
        EXPECT_EQ(error.message(), "无法连接到服务器。请检查网络设置，或尝试更新应用。");
    }
    EXPECT_TRUE(log.contains("[NetworkService] ⚠️ 前置代理失败: 前置代理启动失败"));
    EXPECT_TRUE(log.contains("[NetworkService] ⚠️ 用户代理未运行，跳过"));

    // With the user's proxy running on the mixed port, the chain ends there.
    LoopbackHttpProxy userProxy;
    ASSERT_TRUE(userProxy.start(quint16(ProxyService::mixedPort)));
    userProxy.mapPort(refused, panel.port());
    panel.route("GET", "/", FakeResponse::text("ok"));
    // No real core runs here, so the port is opened and the running state set by hand. The
    // pre-proxy launch still fails, which leaves the user's proxy as the only route that can
    // answer "ok".
    ProxyService::instance().setStatus({ProxyState::running});
    const HttpResponse reply = awaitTask(NetworkService::instance().get(refusedUrl()));
    EXPECT_EQ(reply.text(), "ok");
    EXPECT_EQ(userProxy.count(), 1);
    EXPECT_TRUE(log.contains("[NetworkService] ✅ 用户代理成功"));
}

// In direct mode a GET hands a 500 to its caller, as
// FormPostsReturnEveryStatusAndKeepSecretsOutOfTheLog shows. On a fallback route the same status
// means that the route failed, and with the user's proxy down the chain ends in an exception.
TEST_F(NetworkServiceTest, AFallbackRouteAnswering500CountsAsFailedForGet)
{
    route(preProxyConfig(true, false));
    FakeHttpServer broken;
    broken.start();
    broken.setFallback([](const RecordedRequest&) { return FakeResponse::withStatus(500); });
    preProxy.mapPort(refused, broken.port());
    EXPECT_THROW(awaitTask(NetworkService::instance().get(refusedUrl())), ConnectionFailedException);
    // The request did reach the server, exactly once: the failure comes from the status and not
    // from a broken connection, and the same route is not tried twice.
    EXPECT_EQ(broken.requests().size(), 1);
}

// A POST may create an order or move money, so sending it twice could do harm. What decides is
// whether the request may have left the machine, not merely whether the error is retryable.
TEST_F(NetworkServiceTest, PostIsRetriedOnlyWhenItCertainlyNeverLeft)
{
    route(preProxyConfig(true, false));
    panel.route("POST", "/api/v1/user/transfer", hanging());
    panel.route("POST", "/api/v1/user/order/save", FakePanel::v2Data("order-1"));

    // Sent, then no answer in time: reported, never sent again by any route.
    try {
        awaitTask(NetworkService::instance().post(panel.url("/api/v1/user/transfer").toString(),
                                                  {{"transfer_amount", 100}}));
        FAIL() << "a read time-out must be reported";
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "请求超时");
        // The caller can tell from this flag that the panel may have carried out the transfer
        // although no answer came.
        EXPECT_TRUE(error.requestMayHaveBeenSent());
    }
    EXPECT_EQ(panel.countTo("/api/v1/user/transfer"), 1);
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(preProxy.count(), 0);

    // Refused: nothing left the machine, so the pre-proxy carries it once.
    preProxy.mapPort(refused, panel.port());
    const HttpResponse reply =
        awaitTask(NetworkService::instance().post(refusedUrl("/api/v1/user/order/save"), {{"plan_id", 1}}));
    EXPECT_EQ(reply.statusCode, 200);
    // One arrival, with body and content type intact, shows that the retry through the proxy
    // rebuilds the whole request and does not deliver it twice.
    ASSERT_EQ(panel.countTo("/api/v1/user/order/save"), 1);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/order/save").first().json(), (nlohmann::ordered_json{{"plan_id", 1}}));
    EXPECT_EQ(panel.requestsTo("/api/v1/user/order/save").first().header("content-type"), "application/json");
}

// The refused port that makes a GET or a POST move on to the pre-proxy ends a PUT at once. The
// text is the one the table gives for a connection error, and no launch is counted.
TEST_F(NetworkServiceTest, PutWithoutForcedPreProxyIsNeverRetried)
{
    route(preProxyConfig(true, false));
    try {
        awaitTask(NetworkService::instance().put(refusedUrl("/user/ticket/3"), "status=0"));
        FAIL() << "a refused PUT must fail";
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "未知错误");
    }
    EXPECT_EQ(launches, 0);
}

TEST_F(NetworkServiceTest, ForcedModeUsesTheProxyAndFallsBackToDirectWhenItDies)
{
    // The 10 s between health checks pass by advance() and not by waiting, which keeps the test
    // short and lets it choose when each probe is due.
    ManualClock clock;
    route(preProxyConfig(true, true));
    auto& network = NetworkService::instance();
    // Forced mode makes the pre-proxy the main route from the start, so there is a main port and
    // no fallback chain.
    EXPECT_EQ(network.mainProxyPort(), ProxyService::mixedPort + 1);
    EXPECT_FALSE(network.isFallbackEnabled());
    panel.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"id", 1}}));
    const QString url = panel.url("/api/v1/user/info").toString();

    // The request really passes through the proxy.
    EXPECT_EQ(awaitTask(network.get(url)).statusCode, 200);
    EXPECT_EQ(preProxy.count(), 1);

    // The proxy dies: the direct retry succeeds and the transport degrades to direct.
    preProxy.stop();
    EXPECT_EQ(awaitTask(network.get(url)).statusCode, 200);
    // The first request came through the proxy and the second one direct, which makes two. The
    // third goes direct without trying the dead proxy, so the proxy's own count stays at 1.
    EXPECT_EQ(panel.countTo("/api/v1/user/info"), 2);
    EXPECT_TRUE(log.contains("[NetworkService] ✅ 直连成功"));
    EXPECT_TRUE(network.isDegraded());
    EXPECT_FALSE(network.mainProxyPort());
    EXPECT_TRUE(network.isHealthCheckRunning());
    EXPECT_EQ(awaitTask(network.get(url)).statusCode, 200);  // now direct
    EXPECT_EQ(preProxy.count(), 1);

    // The health check probes through mixedPort + 1 every 10 s until the proxy is back.
    clock.advance(10s);
    // Wait for the failed probe before starting the proxy again. Otherwise the first probe could
    // already succeed, and the text about the proxy still being unavailable would never be logged.
    EXPECT_TRUE(waitUntil([&] { return log.contains("[NetworkService] 🔍 健康检查: 前置代理仍不可用"); }));
    ASSERT_TRUE(preProxy.start(quint16(ProxyService::mixedPort + 1)));
    clock.advance(10s);
    EXPECT_TRUE(waitUntil([&] { return !network.isDegraded(); }));
    EXPECT_EQ(network.mainProxyPort(), ProxyService::mixedPort + 1);
    EXPECT_FALSE(network.isHealthCheckRunning());
    // The probe address is on the panel. The first probe ended at the stopped proxy and never got
    // there, so only the successful second one is counted.
    EXPECT_EQ(panel.countTo("/generate_204"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] ✅ 前置代理已恢复，使用前置代理端口: %1")
                                 .arg(ProxyService::mixedPort + 1)));

    // The proxy engine's hand-over leaves the degraded mode as well.
    preProxy.stop();
    EXPECT_EQ(awaitTask(network.get(url)).statusCode, 200);
    EXPECT_TRUE(network.isDegraded());
    // The hand-over does not probe: the pre-proxy is still stopped here, yet the main port is set
    // again at once and the health check ends.
    network.forceLocalProxy();
    EXPECT_FALSE(network.isDegraded());
    EXPECT_FALSE(network.isHealthCheckRunning());
    EXPECT_EQ(network.mainProxyPort(), ProxyService::mixedPort + 1);
}

TEST_F(NetworkServiceTest, ForcedModeWithTheUsersCoreReadyUsesTheMixedPortAndAFailedStartGoesDirect)
{
    // Must come before route(), because the port is chosen while the routing is configured. A
    // ready user core is shared on the mixed port, so no separate pre-proxy on mixedPort + 1 is
    // needed.
    ProxyService::instance().setCoreReady(true);
    route(preProxyConfig(true, true));
    EXPECT_EQ(NetworkService::instance().mainProxyPort(), ProxyService::mixedPort);
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] 📡 用户代理已就绪，使用端口: %1").arg(ProxyService::mixedPort)));

    // Set before the refresh, so that the attempt to replace the closed core fails.
    launchSucceeds = false;
    PreProxyService::instance().onSharedCoreClosed();
    NetworkService::instance().refreshProxyConfig();
    // Nothing here awaits the refresh, so its result is polled for. Afterwards the main route is
    // direct and fallback is on, although the configuration still says forced.
    EXPECT_TRUE(waitUntil([] { return !NetworkService::instance().mainProxyPort(); }));
    EXPECT_TRUE(NetworkService::instance().isFallbackEnabled());
    EXPECT_TRUE(log.contains("[NetworkService] ❌ 前置代理启动失败，强制模式下无法继续"));
}

// A 401 normally means a lost session and triggers the logout handler, but on a sign-in path it is
// just a refused login. The path that decides is the logical one passed by the caller, since the
// URL may not show it.
TEST_F(NetworkServiceTest, A401OutsideSignInLogsOutOnceAndTheLogicalPathDecides)
{
    route(preProxyConfig(false, false));
    int logouts = 0;
    int navigations = 0;
    NetworkService::instance().setUnauthorizedHandlers(
        [&]() -> QCoro::Task<> {
            ++logouts;
            // The logout stays busy for 100 ms so that the second 401 of the burst can arrive
            // while it is still running.
            co_await Clock::instance().sleep(100ms);
        },
        [&] {
            ++navigations;
            return true;
        });
    panel.setFallback([](const RecordedRequest&) { return FakePanel::v2Error("unauthenticated", 401); });

    // An encrypted path hides the sign-in path from the URL; the logical path still names it.
    const HttpResponse denied = awaitTask(NetworkService::instance().post(
        panel.url("/ez/S2V5ZWQ=").toString(), {{"email", "a@b.c"}}, {}, "api/v1/passport/auth/login"));
    EXPECT_EQ(denied.statusCode, 401);
    EXPECT_TRUE(log.contains("[NetworkService] 401 on auth path, skipping logout"));
    // A wrongly started logout would not show up in the reply, so the event loop runs a little
    // longer before the count is checked.
    spinFor(20ms);
    EXPECT_EQ(logouts, 0);

    // Two 401s in a burst: one logout, one navigation; both replies reach their callers.
    auto first = NetworkService::instance().get(panel.url("/ez/dXNlcg==").toString(), {}, "api/v1/user/info");
    auto second = NetworkService::instance().get(panel.url("/api/v1/user/info").toString());
    EXPECT_EQ(awaitTask(std::move(first)).statusCode, 401);
    EXPECT_EQ(awaitTask(std::move(second)).statusCode, 401);
    EXPECT_TRUE(waitUntil([&] { return navigations == 1; }));
    // Longer than the 100 ms the logout takes, so a second logout or navigation queued behind the
    // first would be counted by now.
    spinFor(150ms);
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(navigations, 1);
    EXPECT_TRUE(log.contains("[NetworkService] 已跳转到登录页面"));
}

TEST_F(NetworkServiceTest, FormPostsReturnEveryStatusAndKeepSecretsOutOfTheLog)
{
    route(preProxyConfig(false, false));
    panel.route("POST", "/auth/login", [](const RecordedRequest&) {
        return FakeResponse{302, {{"Location", "/user"}, {"Set-Cookie", "uid=1; path=/"}, {"Set-Cookie", "key=k; path=/"}}, {}, 0};
    });
    panel.route("POST", "/broken", [](const RecordedRequest&) {
        return FakeResponse::json({{"token", "tok-123456"}, {"msg", "boom"}}, 500);
    });
    const FormData form{{"email", "a b@c.d"}, {"passwd", "s3cr3t-pass"}, {"remember_me", "on"}};

    const HttpResponse login = awaitTask(NetworkService::instance().postFormData(panel.url("/auth/login").toString(), form));
    EXPECT_EQ(login.statusCode, 302);
    // Repeated headers are joined with a comma and a space, so both cookies of the sign-in reply
    // survive in one value.
    EXPECT_EQ(login.header("set-cookie"), "uid=1; path=/, key=k; path=/");
    const RecordedRequest sent = panel.requestsTo("/auth/login").first();
    // Fields keep the order of the form, a space becomes %20 and not a plus sign, and @ becomes
    // %40.
    EXPECT_EQ(sent.body, "email=a%20b%40c.d&passwd=s3cr3t-pass&remember_me=on");
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(panel.countTo("/user"), 0);  // no redirect followed

    const HttpResponse broken = awaitTask(NetworkService::instance().postFormData(panel.url("/broken").toString(), form));
    EXPECT_EQ(broken.statusCode, 500);
    // The log gives only the encoded length. The same form goes to both addresses, so the size
    // recorded for the first post, 51 bytes, holds for the second as well.
    EXPECT_TRUE(log.contains(QStringLiteral("[postFormData] Data: %1 bytes").arg(sent.body.size())));
    EXPECT_FALSE(log.joined().contains("s3cr3t-pass"));
    EXPECT_FALSE(log.joined().contains("a b@c.d"));

    // An error reply is logged by its type and size, never its body.
    panel.route("GET", "/secret-error", [](const RecordedRequest&) {
        return FakeResponse::json({{"token", "tok-123456"}, {"message", "bad"}}, 500);
    });
    awaitTask(NetworkService::instance().get(panel.url("/secret-error").toString()));
    EXPECT_TRUE(log.contains("[NetworkService] Error Response: content-type application/json, "));
    EXPECT_FALSE(log.joined().contains("tok-123456"));
    EXPECT_FALSE(log.joined().contains("bad"));
}

// Credentials follow a redirect within the panel, where the next request needs them, but are
// dropped when the target is another server. Both halves are checked, since dropping them
// everywhere would break the first.
TEST_F(NetworkServiceTest, RedirectedGetsNeverCarryCredentialsToAnotherSite)
{
    route(preProxyConfig(false, false));
    FakeHttpServer elsewhere;
    elsewhere.start();
    elsewhere.route("GET", "/landing", FakeResponse::text("landed"));
    panel.route("GET", "/same", [](const RecordedRequest&) {
        return FakeResponse{302, {{"Location", "/moved"}}, {}, 0};
    });
    panel.route("GET", "/moved", FakeResponse::text("moved"));
    const QString target = elsewhere.url("/landing").toString();
    panel.route("GET", "/away", [target](const RecordedRequest&) {
        return FakeResponse{302, {{"Location", target.toUtf8()}}, {}, 0};
    });
    const HttpHeaders credentials{{"Authorization", "tok"}, {"Cookie", "uid=1"}};

    EXPECT_EQ(awaitTask(NetworkService::instance().get(panel.url("/same").toString(), credentials)).text(), "moved");
    EXPECT_EQ(panel.requestsTo("/moved").first().header("authorization"), "tok");
    EXPECT_EQ(awaitTask(NetworkService::instance().get(panel.url("/away").toString(), credentials)).text(), "landed");
    const RecordedRequest landed = elsewhere.requestsTo("/landing").first();
    EXPECT_FALSE(landed.headers.contains("authorization"));
    EXPECT_FALSE(landed.headers.contains("cookie"));
}

TEST(NetworkServiceTables, RetryRuleAndMessages)
{
    struct Case {
        ClientErrorType type;
        bool retryable;
        const char* message;
    };
    // Each row gives an error type, whether another route may be tried after it, and the text
    // shown to the user. A bad certificate or a cancelled request ends at once. A connection error
    // may be retried, yet its text is the one for an unknown error.
    const Case cases[] = {
        {ClientErrorType::connectionTimeout, true, "请求超时"},
        {ClientErrorType::sendTimeout, true, "请求超时"},
        {ClientErrorType::receiveTimeout, true, "请求超时"},
        {ClientErrorType::badCertificate, false, "未知错误"},
        {ClientErrorType::cancel, false, "请求被取消"},
        {ClientErrorType::connectionError, true, "未知错误"},
        {ClientErrorType::unknown, true, "网络错误"},
    };
    for (const auto& c : cases) {
        const ClientError error(c.type, "x");
        EXPECT_EQ(NetworkService::isRetryableError(error), c.retryable) << clientErrorTypeName(c.type).toStdString();
        EXPECT_EQ(NetworkService::mapClientError(error), c.message);
    }
    // A bad response carries the server's reply, so its text can name the status, and it is not
    // retryable because the server was reached.
    HttpResponse reply;
    reply.statusCode = 503;
    const ClientError bad(ClientErrorType::badResponse, "x", reply);
    EXPECT_FALSE(NetworkService::isRetryableError(bad));
    EXPECT_EQ(NetworkService::mapClientError(bad), "服务器错误: 503");
    // The characters * ( ) ! ~ ' stay as they are; everything else outside the unreserved set
    // becomes percent-encoded UTF-8, so one Chinese character gives three bytes and the trailing
    // space %20.
    EXPECT_EQ(NetworkService::encodeForm(FormData{{"a*b", "(x)!~'"}, {"名", "值 "}}),
              "a*b=(x)!~'&%E5%90%8D=%E5%80%BC%20");
    EXPECT_EQ(NetworkService::redactFormForLog(std::nullopt), "null");
}

}  // namespace
