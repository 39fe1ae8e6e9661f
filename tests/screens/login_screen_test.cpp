// The login page: validation, the sign-in through the panel, and the remembered credentials.

#include "config/secure_storage.h"
#include "screens/account/login_screen.h"
#include "screens/account/register_screen.h"
#include "panel/token_service.h"
#include "platform/preferences.h"
#include "platform/reply_limits.h"
#include "screens_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

const QString loginPath = QStringLiteral("/api/v1/passport/auth/login");

class LoginScreenTest : public ScreenTest {
protected:
    // An empty optional means the key is absent, which is why the tests can check for forgotten
    // credentials with a plain EXPECT_FALSE.
    std::optional<QString> stored(const QString& key) { return awaitTask(secureRead(key)); }
    // Awaits _login() directly, so the whole sign-in has ended on return and toasts, pages and
    // storage can be checked at once. submit() differs: it returns while the login is still
    // running.
    void login(LoginScreen& screen, const QString& email, const QString& password, bool remember)
    {
        screen.setEmail(email);
        screen.setPassword(password);
        screen.setRememberPassword(remember);
        awaitTask(screen._login());
    }
};

TEST_F(LoginScreenTest, RefusedAndInvalidLoginsShowTheirTextAndStayOnThePage)
{
    struct Case {
        QString email;
        QString password;
        QString toast;
        // Whether the login should get as far as the panel, or be refused by the page's own
        // validation.
        bool sent;
    };
    // An e-mail of blanks counts as empty and sends nothing. A wrong password and an unknown
    // account give the same text, so the page doesn't tell which of the two was wrong.
    const Case cases[] = {
        {"", "demo123456", "请填写邮箱和密码", false},
        {"demo@example.com", "", "请填写邮箱和密码", false},
        {"   ", "demo123456", "请填写邮箱和密码", false},
        {"demo@example.com", "wrong-password", "邮箱或密码错误", true},
        {"nobody@example.com", "demo123456", "邮箱或密码错误", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString() + " / " + c.password.toStdString());
        ToastService::instance().reset();
        // The panel keeps counting across the cases, so each one compares against its own start:
        // the fourth goes from 0 to 1 and the fifth from 1 to 2, a difference of 1 both times.
        const int before = panel.countTo(loginPath);
        LoginScreen screen;
        login(screen, c.email, c.password, true);
        EXPECT_EQ(toasts(), QStringList{c.toast});
        EXPECT_EQ(panel.countTo(loginPath) - before, c.sent ? 1 : 0);
        EXPECT_FALSE(screen.isLoading());
        EXPECT_EQ(screen.email(), c.email);  // the fields keep their content
    }
    EXPECT_TRUE(pages().isEmpty());
    // a failed login stores nothing, whatever the check says
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("remember_password")));
    EXPECT_FALSE(stored(QStringLiteral("secure_saved_email")));
    EXPECT_FALSE(awaitTask(isLoggedIn()));
}

TEST_F(LoginScreenTest, PanelFailureTextsReachTheUser)
{
    struct Case {
        FakeResponse reply;
        QString toast;
    };
    // In order: a success reply that carries no token, an error whose own message is passed on to
    // the user, and a 400 with an empty object, which leaves only the general failure text.
    const Case cases[] = {
        {FakePanel::v2Data({{"is_admin", 0}}), "登录失败：未获取到 Token"},
        {FakePanel::v2Error(QStringLiteral("该账户已被停止使用")), "该账户已被停止使用"},
        {FakeResponse::json(nlohmann::ordered_json::object(), 400), "登录失败"},
    };
    for (const Case& c : cases) {
        ToastService::instance().reset();
        panel.route("POST", loginPath, c.reply);
        LoginScreen screen;
        login(screen, FakeV2boardPanel::demoEmail(), FakeV2boardPanel::demoPassword(), false);
        // An ASSERT, because first() on an empty list isn't allowed.
        ASSERT_EQ(toasts().size(), 1);
        // Only the start is compared, so a toast may carry further detail after the expected text.
        EXPECT_TRUE(toasts().first().startsWith(c.toast)) << toasts().first().toStdString();
    }
    EXPECT_TRUE(pages().isEmpty());
}

TEST_F(LoginScreenTest, ALoginWhoseUserCannotBeHadStaysOnThePageWithItsText)
{
    struct Case {
        const char* name;
        FakeResponse userInfo;
        QString toast;
    };
    // The JSON message of the 401 is shown as it is, while the HTML body of the 502 is replaced by
    // a readable gateway text.
    const Case cases[] = {
        {"401", FakeResponse::json({{"message", "未登录或登陆已过期"}}, 401), "未登录或登陆已过期"},
        {"502", FakeResponse::text("<html>bad gateway</html>", "text/html", 502), "获取用户信息失败：服务器网关错误，请稍后再试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastService::instance().reset();
        // Only the user request is overridden. The login request before it still succeeds, so the
        // failure comes after the panel has accepted the credentials.
        panel.route("GET", "/api/v1/user/info", c.userInfo);
        LoginScreen screen;
        login(screen, FakeV2boardPanel::demoEmail(), FakeV2boardPanel::demoPassword(), true);
        EXPECT_EQ(toasts(), QStringList{c.toast});
        EXPECT_FALSE(screen.isLoading());
        // wait for the transport's own logout of a lost session to end before the next case
        ASSERT_TRUE(waitUntil([] { return !awaitTask(isLoggedIn()); }));
        EXPECT_FALSE(pages().contains(QStringLiteral("/main")));
        // The check was ticked and the password was right, yet nothing is remembered: credentials
        // are stored only once the user has been had as well.
        EXPECT_FALSE(stored(QStringLiteral("secure_saved_email")));
    }
    EXPECT_FALSE(log.joined().contains(FakeV2boardPanel::demoEmail()));
}

TEST_F(LoginScreenTest, APanelThatNeverAnswersStopsTheSpinnerAtTheDeadline)
{
    // Shortened so that the hanging reply ends the login after 300 ms instead of the regular
    // deadline.
    NetworkService::instance().setRequestDeadline(300ms);
    FakeResponse silent;
    silent.hang = true;
    panel.route("POST", loginPath, silent);
    LoginScreen screen;
    login(screen, FakeV2boardPanel::demoEmail(), FakeV2boardPanel::demoPassword(), false);
    // The service is shared by the whole process, so the regular deadline goes back before the
    // checks; later tests would otherwise run with 300 ms.
    NetworkService::instance().setRequestDeadline(ReplyLimits::kPanelRequestDeadline);
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("请求超时")});
    EXPECT_FALSE(screen.isLoading());
    EXPECT_TRUE(pages().isEmpty());
}

TEST_F(LoginScreenTest, SuccessRemembersTrimmedEmailAndExactPasswordThenShowsMain)
{
    // The account's password really has blanks at both ends, so the sign-in works only if the page
    // sends it untrimmed. The e-mail is typed below with blanks that the account doesn't have, so
    // that one must be trimmed.
    panel.addAccount(QStringLiteral("user@example.com"), QStringLiteral(" pass word "));
    LoginScreen screen;
    login(screen, QStringLiteral("  user@example.com "), QStringLiteral(" pass word "), true);

    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(pages(), QStringList{"/main"});
    EXPECT_FALSE(screen.isLoading());
    EXPECT_TRUE(awaitTask(isLoggedIn()));
    const nlohmann::ordered_json body = panel.requestsTo(loginPath).last().json();
    EXPECT_EQ(body["email"], "user@example.com");
    EXPECT_EQ(body["password"], " pass word ");
    EXPECT_EQ(Preferences::instance().getBool(QStringLiteral("remember_password")), true);
    EXPECT_EQ(stored(QStringLiteral("secure_saved_email")), QStringLiteral("user@example.com"));
    EXPECT_EQ(stored(QStringLiteral("secure_saved_password")), QStringLiteral(" pass word "));
    // the log carries neither the password nor the token
    EXPECT_FALSE(log.joined().contains(QStringLiteral("pass word")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LoginScreen] ✅ 凭据已保存到 SecureStorage (email=us***@example.com)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LoginScreen] 🔍 写入验证: email=OK, pwd=OK")));

    // the next login page shows both values and a ticked check
    LoginScreen next;
    awaitTask(next._loadSavedCredentials());
    EXPECT_TRUE(next.rememberPassword());
    EXPECT_EQ(next.email(), QStringLiteral("user@example.com"));
    EXPECT_EQ(next.password(), QStringLiteral(" pass word "));

    // a login with the check clear forgets them
    LoginScreen third;
    // Signing in successfully with the check clear removes the flag and both secure entries left
    // by the first login.
    login(third, QStringLiteral("user@example.com"), QStringLiteral(" pass word "), false);
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("remember_password")));
    EXPECT_FALSE(stored(QStringLiteral("secure_saved_email")));
    EXPECT_FALSE(stored(QStringLiteral("secure_saved_password")));
    LoginScreen fourth;
    awaitTask(fourth._loadSavedCredentials());
    EXPECT_FALSE(fourth.rememberPassword());
    EXPECT_TRUE(fourth.email().isEmpty());
    EXPECT_TRUE(fourth.password().isEmpty());
}

TEST_F(LoginScreenTest, LegacyPlainCredentialsMoveIntoTheSecureStore)
{
    // An older secure entry is put in place first, to show which value wins: the legacy address
    // overwrites it.
    awaitTask(secureWrite(QStringLiteral("secure_saved_email"), QStringLiteral("old@example.com")));
    Preferences::instance().setString(QStringLiteral("saved_email"), QStringLiteral("legacy@example.com"));
    Preferences::instance().setString(QStringLiteral("saved_password"), QStringLiteral("legacy-pw"));

    // without the remember flag they are moved but not shown
    LoginScreen first;
    awaitTask(first._loadSavedCredentials());
    EXPECT_TRUE(first.email().isEmpty());
    EXPECT_FALSE(first.rememberPassword());
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("saved_email")));
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("saved_password")));
    EXPECT_EQ(stored(QStringLiteral("secure_saved_email")), QStringLiteral("legacy@example.com"));
    EXPECT_EQ(stored(QStringLiteral("secure_saved_password")), QStringLiteral("legacy-pw"));

    // The plain keys are gone by now, so this second load can only take its values from the secure
    // store.
    Preferences::instance().setBool(QStringLiteral("remember_password"), true);
    LoginScreen second;
    // Loading replaces what is already in the field: "typed meanwhile" gives way to the stored
    // address.
    second.setEmail(QStringLiteral("typed meanwhile"));
    awaitTask(second._loadSavedCredentials());
    EXPECT_TRUE(second.rememberPassword());
    EXPECT_EQ(second.email(), QStringLiteral("legacy@example.com"));
    EXPECT_EQ(second.password(), QStringLiteral("legacy-pw"));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("legacy-pw")));
}

TEST_F(LoginScreenTest, RememberFlagWithoutStoredValuesTicksTheCheckAndWarns)
{
    Preferences::instance().setBool(QStringLiteral("remember_password"), true);
    LoginScreen screen;
    // This text is cleared by the load, although there is no stored address to take its place.
    screen.setEmail(QStringLiteral("typed"));
    awaitTask(screen._loadSavedCredentials());
    EXPECT_TRUE(screen.rememberPassword());
    EXPECT_TRUE(screen.email().isEmpty());
    EXPECT_TRUE(screen.password().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[LoginScreen] ⚠️ remember=true 但 SecureStorage 中无凭据数据！可能存储已损坏")));
}

TEST_F(LoginScreenTest, EnterInThePasswordFieldAndTheBusyFlag)
{
    LoginScreen screen;
    // Enter needs both untrimmed texts
    screen.setEmail(QStringLiteral("demo@example.com"));
    // The password is still empty, so Enter is ignored and false is returned, without a toast.
    EXPECT_FALSE(screen.submitFromPasswordField());
    screen.setEmail(QStringLiteral("   "));
    screen.setPassword(QStringLiteral("x"));
    // Three blanks are enough for the Enter rule, so an attempt is made and true returned. The
    // login then trims the e-mail and refuses it with the toast.
    EXPECT_TRUE(screen.submitFromPasswordField());
    EXPECT_EQ(toasts(), QStringList{"请填写邮箱和密码"});

    // while a login runs, neither the button nor Enter starts another one
    screen.setEmail(FakeV2boardPanel::demoEmail());
    screen.setPassword(FakeV2boardPanel::demoPassword());
    screen.submit();
    // submit() returns with the flag already set, before the panel has answered; that flag is what
    // turns away the two calls below.
    EXPECT_TRUE(screen.isLoading());
    screen.submit();
    EXPECT_FALSE(screen.submitFromPasswordField());
    ASSERT_TRUE(waitUntil([&] { return !screen.isLoading(); }));
    // One request in all: the blank attempt ended in validation, and the repeated submit and Enter
    // were ignored while busy.
    EXPECT_EQ(panel.countTo(loginPath), 1);
    EXPECT_EQ(pages(), QStringList{"/main"});
}

TEST_F(LoginScreenTest, PageClosedDuringTheLoginDoesNotNavigate)
{
    auto screen = std::make_unique<LoginScreen>();
    screen->setEmail(FakeV2boardPanel::demoEmail());
    screen->setPassword(FakeV2boardPanel::demoPassword());
    screen->setRememberPassword(true);
    screen->submit();
    // Destroys the page while its login is still under way; the login has to carry on without
    // touching it.
    screen.reset();
    // With the page gone there is no isLoading() to ask, so the closing log line marks the end of
    // the flow.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("========== 登录流程结束 ==========")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[LoginScreen] ⚠️ Widget 已 unmounted，无法跳转")));
    EXPECT_TRUE(pages().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
    // the sign-in itself and the remembered credentials still stand
    EXPECT_TRUE(awaitTask(isLoggedIn()));
    EXPECT_EQ(stored(QStringLiteral("secure_saved_email")), FakeV2boardPanel::demoEmail());
}

TEST_F(LoginScreenTest, LinksPushTheirPagesOverTheLoginPage)
{
    LoginScreen screen;
    screen.openForgotPassword();
    screen.openRegister();
    // Both pages are listed in the order opened, so the second link was pushed on top of the first
    // and didn't replace it.
    EXPECT_EQ(pages(), (QStringList{"/forgot-password", "/register"}));
}

// An SSPanel Metron panel cannot reset a password from the client: the page offers no "忘记密码".
TEST_F(LoginScreenTest, NoPasswordResetLinkOnAnSspanelMetronPanel)
{
    // A page on the fixture's initial panel type offers the reset, which shows that the refusal
    // below comes from the panel switch.
    EXPECT_TRUE(LoginScreen().canResetPassword());
    usePanel(PanelType::sspanelMetron);
    LoginScreen screen;
    EXPECT_FALSE(screen.canResetPassword());
    // The call itself does nothing on this panel, so the route stays closed even if something
    // other than the link calls it; only /register is pushed.
    screen.openForgotPassword();
    screen.openRegister();
    EXPECT_EQ(pages(), (QStringList{"/register"}));
}

}  // namespace

// The sign-in pages replace themselves, not the whole stack: the registration footer puts a new login
// page in its place, and that login page's success puts the main frame in its own.
TEST_F(LoginScreenTest, FooterAndSuccessReplaceOnlyTheirOwnPage)
{
    // Two entries are needed to tell replacing the top page from resetting the stack: a reset
    // would leave one entry, a push would leave three.
    NavigationService::instance().resetTo(QStringLiteral("/login"));
    NavigationService::instance().pushNamed(QStringLiteral("/register"));
    RegisterScreen registration;
    registration.goToLogin();
    EXPECT_EQ(pages(), (QStringList{"/login", "/login"}));

    LoginScreen screen;
    login(screen, FakeV2boardPanel::demoEmail(), FakeV2boardPanel::demoPassword(), false);
    // The login took the place of the top /login only; the one beneath it is still there.
    EXPECT_EQ(pages(), (QStringList{"/login", "/main"}));
    awaitTask(TokenService::instance().clear());  // no sign-in left for the next test
}
