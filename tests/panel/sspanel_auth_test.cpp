// Sign-in on an SSPanel Metron panel: login and registration over every endpoint, the cookie in the
// store, the user, the password change and the missing password reset.
#include "sspanel_test_support.h"

#include "config/secure_storage.h"
#include "panel/auth_service.h"
#include "panel/sspanel_metron_auth_api.h"
#include "panel/api_registry.h"
#include "panel/sspanel_metron_user_api.h"
#include "panel/user_api.h"

#include <gtest/gtest.h>

namespace app::test {
namespace {

class SspanelAuthTest : public SspanelPanelTest {};

// The newline ahead of the doctype means that a check of the body has to allow for leading white
// space.
FakeResponse htmlPage()
{
    return FakeResponse::text("\n<!DOCTYPE html><html>CDN error</html>", "text/html");
}

// Follows one session cookie through the whole sign-in: the login reply sets it, it is written to
// secure storage and held by TokenService, and the user request sends it back.
TEST_F(SspanelAuthTest, LoginKeepsTheSessionCookieAndFetchesTheUser)
{
    const AuthResult result =
        awaitTask(AuthService::instance().login(FakeSspanelPanel::demoEmail(), FakeSspanelPanel::demoPassword()));
    ASSERT_TRUE(result.isSuccess) << result.message.value_or(QString()).toStdString();

    // value(0) gives an empty request if none arrived, so the checks below fail instead of reading
    // past the end of the list.
    const RecordedRequest login = panel.requestsTo(QStringLiteral("/auth/login")).value(0);
    // A login starts without any cookie, so no earlier session can leak into the new one.
    EXPECT_EQ(login.header(QStringLiteral("cookie")), QString());
    EXPECT_EQ(login.form().queryItemValue(QStringLiteral("remember_me")), QStringLiteral("on"));

    const std::optional<QString> stored = awaitTask(secureRead(QStringLiteral("secure_sspanel_session_cookie")));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->startsWith(QStringLiteral("PHPSESSID=sess")));
    // The cookies are joined in the form of a request header, and the address keeps its percent
    // encoding (%40 for @) instead of being decoded.
    EXPECT_TRUE(stored->contains(QStringLiteral("; uid=1; email=demo%40example.com; key=k1; expire_in=2037-01-01")));
    // Cookies that do not belong to the session are left out of the stored value.
    EXPECT_FALSE(stored->contains(QStringLiteral("tracking")));
    EXPECT_EQ(TokenService::instance().sspanelCookie(), stored);
    EXPECT_TRUE(awaitTask(isLoggedIn()));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthService] SSPanel login success, cookie saved")));

    const std::optional<User> user = awaitTask(AuthService::instance().fetchUserInfo());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, FakeSspanelPanel::demoEmail());
    EXPECT_EQ(user->planId, 1);
    EXPECT_EQ(user->balance, 8880);
    // This is 100 GiB in bytes (100 * 1024 * 1024 * 1024), too large for 32 bits.
    EXPECT_EQ(user->transferEnable, 107374182400LL);
    EXPECT_EQ(user->subscribeUrl, panel.subscribeUrl(FakeSspanelPanel::demoEmail()));
    // Stops the test before the next line would dereference an empty user.
    ASSERT_TRUE(AuthService::instance().currentUser());
    EXPECT_EQ(AuthService::instance().currentUser()->email, FakeSspanelPanel::demoEmail());  // kept, too
    // The stored text goes out unchanged as the cookie header, so any change to how it is joined
    // also changes what the panel receives.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/getuserinfo")).value(0).header(QStringLiteral("cookie")), *stored);

    // Secrets stay out of the log.
    EXPECT_FALSE(log.joined().contains(*stored));
    EXPECT_FALSE(log.joined().contains(FakeSspanelPanel::demoPassword()));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("node-secret")));
}

// Each step replaces the reply of the login route and checks the text shown to the user. The wrong
// password has to come first, since it relies on the panel's own handler, which the later routes
// override.
TEST_F(SspanelAuthTest, LoginFailuresAndTheirTexts)
{
    AuthResult wrong = awaitTask(AuthService::instance().login(FakeSspanelPanel::demoEmail(), QStringLiteral("nope")));
    EXPECT_FALSE(wrong.isSuccess);
    EXPECT_EQ(wrong.message, QStringLiteral("邮箱或者密码错误"));
    // A refused login must leave nothing in the store, or a later start could take it for a
    // session.
    EXPECT_FALSE(awaitTask(secureRead(QStringLiteral("secure_sspanel_session_cookie"))));

    // A reply of success without a session cookie is still a failure, because later requests would
    // have nothing to identify the user with.
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), FakeResponse::json({{"ret", 1}, {"msg", "ok"}}));
    EXPECT_EQ(awaitTask(SSPanelMetronAuthApi().login(QStringLiteral("a@b.c"), QStringLiteral("x"))).message,
              QStringLiteral("未获取到 Session Cookie"));
    // With no msg in the reply the client supplies its own text.
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), FakeResponse::json({{"ret", 0}}));
    EXPECT_EQ(awaitTask(AuthService::instance().login(QStringLiteral("a@b.c"), QStringLiteral("x"))).message,
              QStringLiteral("登录失败"));
    // A gateway status gets a text of its own, while the unreadable body further down ends in the
    // general network error.
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), FakeResponse::withStatus(502));
    EXPECT_EQ(awaitTask(AuthService::instance().login(QStringLiteral("a@b.c"), QStringLiteral("x"))).message,
              QStringLiteral("服务器网关错误，请稍后再试"));
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), htmlPage());
    EXPECT_EQ(awaitTask(AuthService::instance().login(QStringLiteral("a@b.c"), QStringLiteral("x"))).message,
              QStringLiteral("服务器返回了 HTML 页面"));
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), FakeResponse::text("not json"));
    EXPECT_EQ(awaitTask(AuthService::instance().login(QStringLiteral("a@b.c"), QStringLiteral("x"))).message,
              QStringLiteral("网络错误，请稍后重试"));
    // The user sees only the general text, so the log has to carry the cause.
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronAuthApi] Login error: ")));
}

// An HTML reply where JSON is expected counts as a fault of the endpoint and not of the
// credentials, so the login tries the next address in order.
TEST_F(SspanelAuthTest, LoginMovesOverEndpointsThatAnswerWithHtmlAndKeepsTheLast)
{
    FakePanel first;
    FakePanel second;
    // The servers must be running before their base URLs are handed to usePanel().
    ASSERT_NE(first.start(), 0);
    ASSERT_NE(second.start(), 0);
    first.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), htmlPage());
    second.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), htmlPage());
    usePanel({first.baseUrl(), second.baseUrl(), panel.sspanelUrl()});

    const AuthResult result =
        awaitTask(AuthService::instance().login(FakeSspanelPanel::demoEmail(), FakeSspanelPanel::demoPassword()));
    EXPECT_TRUE(result.isSuccess);
    EXPECT_EQ(first.countTo(QStringLiteral("/auth/login")), 1);
    EXPECT_EQ(second.countTo(QStringLiteral("/auth/login")), 1);
    EXPECT_EQ(panel.countTo(QStringLiteral("/auth/login")), 1);
    // Three endpoints need two moves, first to second and second to panel, so the login that
    // succeeds is attempt 3.
    EXPECT_EQ(log.count(QStringLiteral("[SSPanelMetronAuthApi] ⚠️ 收到 HTML 错误页，切换到: ")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("(attempt 3)")));
    // The endpoint that worked stays selected, so that later requests do not go through the
    // failing ones again.
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), panel.sspanelUrl());
}

TEST_F(SspanelAuthTest, LoginMovesOnAfterAConnectionFailureButNotAfterTheLast)
{
    // Nothing listens on the closed port, so the connection is refused before any reply can exist.
    usePanel({QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), panel.sspanelUrl()});
    EXPECT_TRUE(awaitTask(AuthService::instance().login(FakeSspanelPanel::demoEmail(), FakeSspanelPanel::demoPassword()))
                    .isSuccess);
    EXPECT_TRUE(log.contains(QStringLiteral("，自动切换到: ") + panel.sspanelUrl()));

    // The first login has logged a switch, which would make the last check of this test fail.
    log.clear();
    usePanel({QStringLiteral("http://127.0.0.1:%1").arg(closedPort())});
    const AuthResult single =
        awaitTask(AuthService::instance().login(FakeSspanelPanel::demoEmail(), FakeSspanelPanel::demoPassword()));
    EXPECT_EQ(single.message, QStringLiteral("网络错误，请稍后重试"));
    // With a single endpoint there is nowhere to move, so the error is returned and no switch is
    // logged.
    EXPECT_FALSE(log.contains(QStringLiteral("自动切换到")));
}

// Goes through AuthService for the usual form, then calls the API directly to fill the optional
// fields, and last covers a registration that brings no session.
TEST_F(SspanelAuthTest, RegistrationSendsTheFormAndSignsIn)
{
    const AuthResult result = awaitTask(AuthService::instance().registerAccount(
        QStringLiteral("new.user@example.com"), QString(), QString(), std::nullopt, QStringLiteral("pass12345"),
        QStringLiteral("captcha")));
    ASSERT_TRUE(result.isSuccess) << result.message.value_or(QString()).toStdString();
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/auth/register")).value(0).form();
    // Collects the keys in the order they were sent, so the comparison fails on an extra field, a
    // missing one or a changed order.
    QStringList keys;
    for (const auto& [key, value] : form.queryItems())
        keys << key;
    // The empty arguments and the captcha add no fields: code and emailcode appear only when they
    // have a value, as in the second request below.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("passwd"),
                                 QStringLiteral("repasswd")}));
    // No name was passed, so the part of the address before the @ is used.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("name")), QStringLiteral("new.user"));
    EXPECT_TRUE(awaitTask(secureRead(QStringLiteral("secure_sspanel_session_cookie"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthService] SSPanel register success, cookie saved")));

    awaitTask(SSPanelMetronAuthApi().registerAccount(QStringLiteral("x@example.com"), QStringLiteral("p"),
                                                     QStringLiteral("x"), QStringLiteral("INV1"), QStringLiteral("123456")));
    // Index 1 is the direct call, as the registration through AuthService was request 0.
    const QUrlQuery second = panel.requestsTo(QStringLiteral("/auth/register")).value(1).form();
    EXPECT_EQ(second.queryItemValue(QStringLiteral("code")), QStringLiteral("INV1"));
    EXPECT_EQ(second.queryItemValue(QStringLiteral("emailcode")), QStringLiteral("123456"));

    // The panel accepts the account but sets no cookie, so the user is asked to sign in instead of
    // being treated as signed in.
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/register"), FakeResponse::json({{"ret", 1}}));
    EXPECT_EQ(awaitTask(AuthService::instance().registerAccount(QStringLiteral("y@example.com"), {}, {}, QStringLiteral("y"),
                                                                QStringLiteral("p"), {}))
                  .message,
              QStringLiteral("注册成功，请登录"));
}

// A registration that reached a panel which then fell silent may have made the account: it is not
// posted to the next endpoint. One that never left (a refused connection) still moves on.
TEST_F(SspanelAuthTest, RegistrationIsNotSentAgainOnceItMayHaveReachedThePanel)
{
    // Both replies below hang until a time-out ends them, so short limits keep the test quick.
    NetworkService::instance().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(300));
    FakePanel silent;
    ASSERT_NE(silent.start(), 0);
    silent.route(QStringLiteral("POST"), QStringLiteral("/auth/register"), [](const RecordedRequest&) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    // The silent server has to come first, since a working panel in front would take the
    // registration and the fault would never show.
    usePanel({silent.baseUrl(), panel.sspanelUrl()});
    const AuthResult held = awaitTask(AuthService::instance().registerAccount(
        QStringLiteral("new.user@example.com"), QString(), QString(), std::nullopt, QStringLiteral("pass12345"), {}));
    EXPECT_FALSE(held.isSuccess);
    EXPECT_EQ(held.message, QStringLiteral("网络错误，请稍后重试"));
    EXPECT_EQ(silent.countTo(QStringLiteral("/auth/register")), 1);
    // The second endpoint could have answered, so a count of 0 shows that the client held back on
    // purpose and did not merely fail to reach it.
    EXPECT_EQ(panel.countTo(QStringLiteral("/auth/register")), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("自动切换到")));
    // A held registration does not change the selected endpoint either, so the login below starts
    // at the silent server again.
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), silent.baseUrl());

    // A login is safe to repeat: the same silence moves it on.
    silent.route(QStringLiteral("POST"), QStringLiteral("/auth/login"), [](const RecordedRequest&) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    EXPECT_TRUE(awaitTask(AuthService::instance().login(FakeSspanelPanel::demoEmail(), FakeSspanelPanel::demoPassword()))
                    .isSuccess);
    EXPECT_EQ(panel.countTo(QStringLiteral("/auth/login")), 1);

    // Sets a new list with a refused address in front, so this registration meets a failure in
    // which no form was sent.
    usePanel({QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), panel.sspanelUrl()});
    const AuthResult moved = awaitTask(AuthService::instance().registerAccount(
        QStringLiteral("other.user@example.com"), QString(), QString(), std::nullopt, QStringLiteral("pass12345"), {}));
    EXPECT_TRUE(moved.isSuccess) << moved.message.value_or(QString()).toStdString();
    // The count covers the whole test, and as the held registration added nothing, this one post
    // is the moved registration.
    EXPECT_EQ(panel.countTo(QStringLiteral("/auth/register")), 1);
}

// Calls the API directly and covers an accepted request, a refusal without a text, and an empty
// body, which is no JSON and so ends as a network error.
TEST_F(SspanelAuthTest, EmailCodeRequest)
{
    const SSPanelResult<bool> sent = awaitTask(SSPanelMetronAuthApi().sendEmailCode(QStringLiteral("a@b.c")));
    EXPECT_TRUE(sent.success);
    EXPECT_EQ(sent.message, QStringLiteral("验证码发送成功，请查收邮件。"));
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/send"), FakeResponse::json({{"ret", 0}}));
    EXPECT_EQ(awaitTask(SSPanelMetronAuthApi().sendEmailCode(QStringLiteral("a@b.c"))).message,
              QStringLiteral("发送验证码失败"));
    panel.route(QStringLiteral("POST"), QStringLiteral("/auth/send"), FakeResponse::text(""));
    EXPECT_EQ(awaitTask(SSPanelMetronAuthApi().sendEmailCode(QStringLiteral("a@b.c"))).message,
              QStringLiteral("网络错误，请稍后重试"));
}

// The refusal has to come from the client alone. The empty request list proves it, as even a
// failed attempt would have been recorded.
TEST_F(SspanelAuthTest, PasswordResetIsRefusedWithoutARequest)
{
    const AuthResult result = awaitTask(AuthService::instance().resetPassword(
        FakeSspanelPanel::demoEmail(), QStringLiteral("123456"), QStringLiteral("newpass")));
    EXPECT_FALSE(result.isSuccess);
    EXPECT_EQ(result.message, QStringLiteral("当前面板不支持在客户端找回密码"));
    EXPECT_TRUE(panel.requests().isEmpty());
}

TEST_F(SspanelAuthTest, PasswordChangeGoesThroughTheUserApiAndNeverLogsAPassword)
{
    // The change is made within a session, so signing in comes first.
    signInDemo();
    // UserApi hands SSPanel Metron panels over to their own user API.
    AuthService::instance();
    // The new password is the first argument and the old one the second. Swapping them would still
    // compile, which is why the form fields are checked one by one below.
    const ApiResult<bool> changed = awaitTask(
        ApiRegistry::instance().userApi().changePassword(QStringLiteral("n3w-Secret"), FakeSspanelPanel::demoPassword()));
    EXPECT_TRUE(changed.success) << changed.message.value_or(QString()).toStdString();
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/user/password")).value(0).form();
    EXPECT_EQ(form.queryItemValue(QStringLiteral("oldpwd")), FakeSspanelPanel::demoPassword());
    EXPECT_EQ(form.queryItemValue(QStringLiteral("pwd")), QStringLiteral("n3w-Secret"));
    // The panel wants the new password twice, and the client fills in the repeat itself.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("repwd")), QStringLiteral("n3w-Secret"));
    // Checked after a successful change, when both passwords have passed through the request code
    // and could have been logged there.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("n3w-Secret")));
    EXPECT_FALSE(log.joined().contains(FakeSspanelPanel::demoPassword()));

    const SSPanelResult<bool> wrongOld =
        awaitTask(SSPanelMetronUserApi().changePassword(QStringLiteral("x"), QStringLiteral("wrong")));
    EXPECT_EQ(wrongOld.message, QStringLiteral("旧密码错误"));

    panel.revokeSessions();  // the panel answers with its login page
    // Here the HTML page means that the session has ended, so the text asks for a new sign-in,
    // unlike a login, where HTML is reported as a server fault. The old password given plays no
    // part, because the session is refused first.
    EXPECT_EQ(awaitTask(SSPanelMetronUserApi().changePassword(QStringLiteral("x"), QStringLiteral("y"))).message,
              QStringLiteral("登录已过期，请重新登录"));
}

}  // namespace
}  // namespace app::test
