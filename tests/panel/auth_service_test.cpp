/*
 * Runs AuthService against a fake V2board panel through sign-in, registration, password reset,
 * user information and logout. A login stores the token in TokenService, fetches the user with it
 * and succeeds only when both steps do. Tokens, current user, chosen endpoint and subscription
 * cache live in process-wide services, so each test signs out first and removes its hooks at the
 * end. Expected results are checked in three places: the returned AuthResult, the stored state,
 * and the requests the panel recorded.
 */
#include "config/secure_storage.h"
#include "fakes/cdn_error_page.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "proxy/subscription_service.h"
#include "v2board_test_support.h"

#include <stdexcept>

using namespace app;
using namespace app::test;
using Json = nlohmann::ordered_json;

namespace {

const QString loginPath = QStringLiteral("/api/v1/passport/auth/login");

class AuthServiceTest : public V2boardPanelTest {
protected:
    // Every test starts signed out, as in a process of its own.
    void SetUp() override
    {
        V2boardPanelTest::SetUp();
        awaitTask(auth().logout());
    }

    // What a test installs on the process-wide service goes with the test, even when it stops early.
    void TearDown() override
    {
        // The hooks of the last test capture its local counters by reference, so they have to be
        // gone before a later logout could call them.
        auth().setLoginNavigator(nullptr);
        auth().setProxyCleanup(nullptr);
        V2boardPanelTest::TearDown();
    }

    AuthService& auth() { return AuthService::instance(); }
    // Reads secure storage directly, past TokenService's copy in memory, so a test can tell what
    // was really persisted. An absent key gives nullopt.
    std::optional<QString> stored(const QString& key) { return awaitTask(secureRead(key)); }
    // Hands back the task of login without awaiting it; the caller passes it to awaitTask.
    QCoro::Task<AuthResult> loginDemo()
    {
        return auth().login(FakeV2boardPanel::demoEmail(), FakeV2boardPanel::demoPassword());
    }
};

TEST_F(AuthServiceTest, LoginStoresTheTokenFetchesTheUserAndReachesTheSubscription)
{
    const AuthResult result = awaitTask(loginDemo());
    ASSERT_TRUE(result.isSuccess) << result.message.value_or("").toStdString();
    EXPECT_FALSE(result.message);

    // the token is the reply's auth_data, kept in memory and under "secure_auth_data"
    const std::optional<QString> token = awaitTask(TokenService::instance().getToken());
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->startsWith("Bearer demo-auth-"));
    EXPECT_EQ(stored(QStringLiteral("secure_auth_data")), token);
    EXPECT_TRUE(awaitTask(isLoggedIn()));

    const RecordedRequest login = panel.requestsTo(loginPath).last();
    // No token exists yet at sign-in, so the request has to go out without an authorization
    // header.
    EXPECT_TRUE(login.header("authorization").isEmpty());
    // Compares the body as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(login.json().dump(), R"({"email":"demo@example.com","password":"demo123456"})");
    // the user information went out with the token, exactly as stored
    EXPECT_EQ(panel.requestsTo("/api/v1/user/info").last().header("authorization"), *token);
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->email, FakeV2boardPanel::demoEmail());
    EXPECT_TRUE(auth().currentUser()->isServiceActive());

    // the subscription link of the account serves share links that point at loopback
    const ApiResult<UserSubscribe> subscribe = awaitTask(ApiRegistry::instance().userApi().getSubscribe());
    ASSERT_TRUE(subscribe.success);
    ASSERT_TRUE(subscribe.data->subscribe.subscribeUrl);
    const HttpResponse document = awaitTask(NetworkService::instance().get(*subscribe.data->subscribe.subscribeUrl));
    ASSERT_EQ(document.statusCode, 200);
    // The document is base64 over a list of share links, one per line.
    const QString links = QString::fromUtf8(QByteArray::fromBase64(document.body));
    const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(links);
    ASSERT_EQ(nodes.size(), 3);
    // A trailing newline would add an empty last element to the split, and that element would fail
    // the check, so this also pins the document to links only.
    for (const QString& line : links.split('\n'))
        EXPECT_TRUE(line.contains("@127.0.0.1:")) << line.toStdString();

    // neither the password nor the token reach the log
    EXPECT_FALSE(log.joined().contains(FakeV2boardPanel::demoPassword()));
    EXPECT_FALSE(log.joined().contains(*token));
}

TEST_F(AuthServiceTest, LoginReplies)
{
    // A row pairs the panel's answer to the login with the outcome. An empty message means the
    // result carries none, and an empty token means nothing may be stored afterwards.
    struct Case {
        FakeResponse reply;
        bool success;
        std::optional<QString> message;
        std::optional<QString> token;
    };
    // The rows fix the order of preference: auth_data beats token, and token serves when auth_data
    // is absent. A reply with neither reports a missing token, while an auth_data of the wrong
    // type, here the number 5, is reported as invalid data. The panel's own error message is
    // passed on as it is; without one, the text for the HTTP status is used.
    const Case cases[] = {
        {FakePanel::v2Data({{"token", "t-only"}}), true, std::nullopt, QString("t-only")},
        {FakePanel::v2Data({{"token", "t"}, {"auth_data", "a-wins"}}), true, std::nullopt, QString("a-wins")},
        {FakePanel::v2Data({{"is_admin", 0}}), false, QStringLiteral("登录失败：未获取到 Token"), std::nullopt},
        {FakePanel::v2Data({{"auth_data", 5}}), false, QStringLiteral("登录失败：服务器返回了无效的数据格式"), std::nullopt},
        {FakePanel::v2Error(QStringLiteral("邮箱或密码错误")), false, QStringLiteral("邮箱或密码错误"), std::nullopt},
        {FakeResponse::json(Json::object(), 401), false, QStringLiteral("登录已过期，请重新登录"), std::nullopt},
        {FakeResponse::text("<html>busy</html>", "text/html", 503), false, QStringLiteral("登录失败：服务器维护中，请稍后再试"),
         std::nullopt},
    };
    // whatever token the login gave, the panel knows the user
    panel.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"email", "a@b.c"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body.toStdString());
        // Without this, the "a-wins" token of the second row could still be there when the third
        // row expects none.
        awaitTask(TokenService::instance().clear());
        panel.route("POST", loginPath, c.reply);
        const AuthResult result = awaitTask(auth().login("a@b.c", "secret"));
        EXPECT_EQ(result.isSuccess, c.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(awaitTask(TokenService::instance().getToken()), c.token);
    }
    // a 401 on the sign-in path is the answer to a wrong login, not a lost session
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] 401 on auth path, skipping logout")));
    EXPECT_FALSE(log.contains(QStringLiteral("[NetworkService] 已退出登录")));

    // The only endpoint is now a port nobody listens on, so no HTTP reply exists and the general
    // network message has to appear instead of a status text.
    usePanel(PanelType::quorrel, {}, {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
    const AuthResult down = awaitTask(auth().login("a@b.c", "secret"));
    EXPECT_EQ(down.message, QStringLiteral("网络错误，请稍后重试"));
}

// Sign-in on a panel with two endpoints whose chosen one sits behind a front that never lets the
// request through: the login goes on to the panel and the panel's endpoint becomes the chosen one.
TEST_F(AuthServiceTest, SignInMovesPastAnEndpointThatNeverReachedThePanel)
{
    const struct {
        const char* name;
        FakeResponse front;
    } cases[] = {
        {"HTML 404", FakeResponse::text("<html><title>404 Not Found</title>nginx</html>", "text/html", 404)},
        {"HTML 405", FakeResponse::text("<html><title>405 Not Allowed</title>nginx</html>", "text/html", 405)},
        {"CDN page with status 200", FakeResponse::text(cdnErrorPage(), "text/html")},
        {"CDN origin unreachable", FakeResponse::text("<html>cloudflare Error 523</html>", "text/html", 523)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer front;
        ASSERT_NE(front.start(), 0);
        // The front gives this answer on any path, so a login can only succeed if the user request
        // goes to the panel's endpoint too. The reply is copied into the handler.
        front.setFallback([reply = c.front](const RecordedRequest&) { return reply; });
        // Listing the front first makes it the chosen endpoint again, which matters because the
        // previous row left the panel's endpoint chosen.
        usePanel(PanelType::quorrel, {}, {front.baseUrl(), panel.apiUrl()});
        // The previous row ended signed in; each row has to earn its own session.
        awaitTask(auth().logout());
        const AuthResult result = awaitTask(loginDemo());
        EXPECT_TRUE(result.isSuccess) << result.message.value_or("").toStdString();
        // The front is asked once and not retried before the login moves on.
        EXPECT_EQ(front.countTo(loginPath), 1);
        EXPECT_EQ(AppConfigService::instance().currentApiUrl(), panel.apiUrl());
        EXPECT_EQ(AppConfigService::instance().selectedApiUrl(), panel.apiUrl());  // kept for later runs
        EXPECT_TRUE(awaitTask(isLoggedIn()));
    }

    // A gateway time-out may stand for a login the panel ran: the reply is the answer.
    FakeHttpServer front;
    ASSERT_NE(front.start(), 0);
    front.setFallback([](const RecordedRequest&) {
        return FakeResponse::text("<html><title>504 Gateway Time-out</title>nginx</html>", "text/html", 504);
    });
    usePanel(PanelType::quorrel, {}, {front.baseUrl(), panel.apiUrl()});
    awaitTask(auth().logout());
    // The logins of the loop went to this same panel, so the check compares with a count taken
    // here and not with zero.
    const int before = panel.countTo(loginPath);
    const AuthResult held = awaitTask(loginDemo());
    EXPECT_EQ(held.message, QStringLiteral("登录失败：服务器响应超时，请稍后再试"));
    EXPECT_EQ(panel.countTo(loginPath), before);
    // Holding the login back also leaves the front as the chosen endpoint; a switch would show
    // here.
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), front.baseUrl());
}

TEST_F(AuthServiceTest, LoginWhoseUserCannotBeFetchedFailsAndForgetsTheToken)
{
    // The sign-in itself still works, so a token has been issued by the time the user request
    // fails. Keeping it would leave a session without a user, hence the checks that both are gone.
    panel.route("GET", "/api/v1/user/info", FakeResponse::withStatus(500));
    const AuthResult result = awaitTask(loginDemo());
    EXPECT_FALSE(result.isSuccess);
    // The text is built from the failed operation and the status: the operation name, 失败：, then
    // the wording for 500.
    EXPECT_EQ(result.message, QStringLiteral("获取用户信息失败：服务器内部错误"));
    EXPECT_FALSE(auth().currentUser());
    EXPECT_FALSE(awaitTask(TokenService::instance().getToken()));
    EXPECT_FALSE(awaitTask(isLoggedIn()));
}

TEST_F(AuthServiceTest, RegistrationAndPasswordReset)
{
    const AuthResult registered = awaitTask(
        auth().registerAccount("new@example.com", FakeV2boardPanel::emailCode(), QString(), std::nullopt, "password123", QString()));
    ASSERT_TRUE(registered.isSuccess) << registered.message.value_or("").toStdString();
    // The arguments passed as empty strings or nullopt leave no key in the body; only email,
    // password and code are sent.
    EXPECT_EQ(panel.requestsTo("/api/v1/passport/auth/register").last().json().dump(),
              R"({"email":"new@example.com","password":"password123","email_code":"123456"})");
    EXPECT_TRUE(panel.hasAccount("new@example.com"));
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->email, "new@example.com");
    // A fresh account has no plan, which is what selects the status message below.
    EXPECT_FALSE(auth().currentUser()->hasValidPlan());
    EXPECT_EQ(auth().currentUser()->statusMessage(), QStringLiteral("您还没有订阅套餐，请先购买套餐"));

    // The same address again: the panel refuses it, and its own wording reaches the result.
    const AuthResult again = awaitTask(
        auth().registerAccount("new@example.com", FakeV2boardPanel::emailCode(), QString(), std::nullopt, "password123", QString()));
    EXPECT_EQ(again.message, QStringLiteral("邮箱已在数据库中存在"));
    const AuthResult invalid =
        awaitTask(auth().registerAccount("bad", QString(), QString(), std::nullopt, "password123", QString()));
    EXPECT_EQ(invalid.message, QStringLiteral("邮箱格式不正确"));
    // From here on the fake answers any registration with a reply that holds no token, so this has
    // to follow the real registrations above.
    panel.route("POST", "/api/v1/passport/auth/register", FakePanel::v2Data({{"is_admin", 0}}));
    EXPECT_EQ(awaitTask(auth().registerAccount("z@example.com", "1", "", std::nullopt, "password123", "")).message,
              QStringLiteral("注册失败：未获取到 Token"));

    // A wrong code has to leave the old password in place; the reset with the right code follows.
    EXPECT_EQ(awaitTask(auth().resetPassword("new@example.com", "999999", "password456")).message,
              QStringLiteral("邮箱验证码有误"));
    EXPECT_TRUE(awaitTask(auth().resetPassword("new@example.com", FakeV2boardPanel::emailCode(), "password456")).isSuccess);
    // Drops the session from the registration, so the sign-in below has to get its token with the
    // new password.
    awaitTask(TokenService::instance().clear());
    EXPECT_TRUE(awaitTask(auth().login("new@example.com", "password456")).isSuccess);
}

TEST_F(AuthServiceTest, UserInfoIsServedFromMemoryUnlessForced)
{
    ASSERT_TRUE(awaitTask(loginDemo()).isSuccess);
    // The login has already fetched the user, so the count is taken now and later checks are
    // relative to it.
    const int fetched = panel.countTo("/api/v1/user/info");
    EXPECT_TRUE(awaitTask(auth().getUserInfo()));
    EXPECT_EQ(panel.countTo("/api/v1/user/info"), fetched);
    // Changes the account on the panel's side only. The copy in memory is now out of date, so a
    // plan of 4 in the result proves a real fetch.
    panel.account(FakeV2boardPanel::demoEmail())["plan_id"] = 4;
    const std::optional<User> fresh = awaitTask(auth().getUserInfo(true));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->planId, 4);
    EXPECT_EQ(panel.countTo("/api/v1/user/info"), fetched + 1);

    // a failed refresh keeps the user it had
    panel.route("GET", "/api/v1/user/info", FakeResponse::withStatus(502));
    // The failure shows in the returned value alone; the current user keeps the plan 4 from the
    // forced refresh.
    EXPECT_FALSE(awaitTask(auth().fetchUserInfo()));
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->planId, 4);
}

TEST_F(AuthServiceTest, LogoutClearsCredentialsUserAndCachesEvenWhenTheProxyCleanupFails)
{
    ASSERT_TRUE(awaitTask(loginDemo()).isSuccess);
    // Puts something in each store that logout has to empty, since the checks below would pass
    // without any clearing if the entries had never existed.
    awaitTask(TokenService::instance().saveSspanelCookie("cookie"));
    awaitTask(secureWrite(QStringLiteral("cached_user"), QStringLiteral("{}")));
    // The process-wide subscription service (the registry's only one) holds the account's document.
    SubscriptionService& subscriptions = SubscriptionService::instance();
    subscriptions.setViaProxySetting({});
    subscriptions.setCoreStarter({});
    EXPECT_EQ(awaitTask(subscriptions.fetchSubscription()).nodes().size(), 3);
    ASSERT_TRUE(subscriptions.cachedConfig());
    // The registry refuses another service and keeps the one it has, so the cache filled above is
    // the one logout has to reach.
    EXPECT_FALSE(ApiRegistry::instance().attachSubscriptionService(nullptr, [] {}));
    EXPECT_EQ(ApiRegistry::instance().subscriptionService(), &subscriptions);
    // The co_return is never reached but makes the lambda a coroutine. The exception is therefore
    // kept in the task and surfaces where logout awaits it, not at the call. Everything checked
    // after the logout has to happen in spite of it.
    auth().setProxyCleanup([]() -> QCoro::Task<> {
        throw std::runtime_error("core gone");
        co_return;
    });

    const qsizetype before = panel.requests().size();
    awaitTask(auth().logout());

    EXPECT_TRUE(log.contains(QStringLiteral("[AuthService] ProxyService cleanup failed: core gone")));
    EXPECT_FALSE(auth().currentUser());
    EXPECT_FALSE(awaitTask(TokenService::instance().getToken()));
    EXPECT_FALSE(stored(QStringLiteral("secure_auth_data")));
    EXPECT_FALSE(stored(QStringLiteral("secure_sspanel_session_cookie")));
    EXPECT_FALSE(stored(QStringLiteral("cached_user")));
    EXPECT_FALSE(subscriptions.cachedConfig());
    EXPECT_FALSE(awaitTask(isLoggedIn()));
    EXPECT_EQ(panel.requests().size(), before);  // nothing was sent to the panel
}

TEST_F(AuthServiceTest, UnauthorizedReplyOutsideSignInLogsOutOnceAndAsksForTheLoginPage)
{
    ASSERT_TRUE(awaitTask(loginDemo()).isSuccess);
    int navigations = 0;
    int cleanups = 0;
    // Returning true reports that the login page was opened, which the last log line of the test
    // confirms.
    auth().setLoginNavigator([&] {
        ++navigations;
        return true;
    });
    auth().setProxyCleanup([&]() -> QCoro::Task<> {
        ++cleanups;
        co_return;
    });
    panel.revokeTokens();  // the panel no longer knows the session

    UserApi& users = ApiRegistry::instance().userApi();
    // Both requests are answered with 401 after the tokens were revoked. The caller still gets an
    // ordinary failed result, with the panel's wording and not the client's text for a 401.
    const ApiResult<User> first = awaitTask(users.getUserInfo());
    const ApiResult<UserSubscribe> second = awaitTask(users.getSubscribe());
    EXPECT_FALSE(first.success);
    EXPECT_EQ(first.code, 401);
    EXPECT_EQ(first.message, QStringLiteral("未登录或登陆已过期"));
    EXPECT_EQ(second.code, 401);

    // The logout can still be under way when the replies are back, so the test runs the event loop
    // until the navigator has been called.
    ASSERT_TRUE(waitUntil([&] { return navigations > 0; }));
    // Gives work that is still queued time to finish before the final state is read.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(awaitTask(TokenService::instance().getToken()));
    EXPECT_FALSE(auth().currentUser());
    EXPECT_GE(cleanups, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] 401 Unauthorized - 正在退出登录...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] 已跳转到登录页面")));
}

}  // namespace
