// The password reset page: its checks, the e-mail code with the countdown, and the reset itself.

#include "common/manual_clock.h"
#include "config/secure_storage.h"
#include "platform/preferences.h"
#include "screens/account/forgot_password_screen.h"
#include "screens/account/login_screen.h"
#include "panel/auth_service.h"
#include "panel/token_service.h"
#include "screens_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Drives ForgotPasswordScreen objects directly, with no view, and judges them by what they leave
// behind: the recorded toasts, the page stack and the requests that the fake panel counted. A test
// fills the fields through the setters and then awaits one of the underscore coroutines, so its
// assertions run only after that work has ended. The toast, navigation, preference and secure
// storage services are singletons shared by the tests. Rounds within one test therefore reset the
// toast history first, and a test that stores credentials removes them at its end.
const QString sendPath = QStringLiteral("/api/v1/passport/comm/sendEmailVerify");
const QString forgetPath = QStringLiteral("/api/v1/passport/auth/forget");

// Each row fails at one check later than the group before it, which pins the order: address
// present, address valid, password present, password length, code present.
TEST_F(ScreenTest, ResetChecksRunInOrderAndSendNothing)
{
    struct Case {
        QString email;
        QString password;
        QString code;
        QString toast;
    };
    // In the first row all three fields are empty and still only the address toast is expected, so
    // the first failure ends the run. Blanks count as empty for the address and the code. Five
    // characters are refused as too short, while six pass and let the last row reach the code
    // check.
    const Case cases[] = {
        {"", "", "", "请输入邮箱地址"},
        {"   ", "secret1", "123456", "请输入邮箱地址"},
        {"demo.example.com", "secret1", "123456", "请输入有效的邮箱地址"},
        {"demo@example.com", "", "123456", "请输入新密码"},
        {"demo@example.com", "12345", "123456", "密码长度不能少于6位"},
        {"demo@example.com", "123456", "  ", "请输入邮箱验证码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        // Without this the history would still hold the toast of the previous row, and the
        // comparison with a one-entry list would fail.
        ToastService::instance().reset();
        ForgotPasswordScreen screen;
        screen.setEmail(c.email);
        screen.setNewPassword(c.password);
        screen.setCode(c.code);
        awaitTask(screen._resetPassword());
        EXPECT_EQ(toasts(), QStringList{c.toast});
    }
    // Counted once after the loop, so it covers all the rows together.
    EXPECT_EQ(panel.countTo(forgetPath), 0);
}

TEST_F(ScreenTest, SendingTheCodeChecksTheAddressAndStartsTheCountdown)
{
    // The screen is not handed this clock, yet its countdown follows advance(), so a minute passes
    // without waiting. Declared before the screen, it is also destroyed after it.
    ManualClock clock;
    ForgotPasswordScreen screen;
    const std::pair<QString, QString> refused[] = {{"  ", "请先输入邮箱"}, {"demo", "请输入有效的邮箱地址"}};
    for (const auto& [email, toast] : refused) {
        ToastService::instance().reset();
        screen.setEmail(email);
        awaitTask(screen._sendCode());
        EXPECT_EQ(toasts(), QStringList{toast});
    }
    EXPECT_EQ(panel.countTo(sendPath), 0);

    // a failed send starts no countdown
    ToastService::instance().reset();
    // The same path gets a successful answer further down, and the later route is the one that
    // then applies.
    panel.route("POST", sendPath, FakePanel::v2Error(QStringLiteral("发送频繁，请稍后再试")));
    // The blanks on both sides are deliberate: the request body checked below must carry the
    // address without them. The field is not set again for the second send.
    screen.setEmail(QStringLiteral(" demo@example.com "));
    awaitTask(screen._sendCode());
    // Stops the test here if there is no toast, because first() on an empty list is not allowed.
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first().contains(QStringLiteral("发送频繁，请稍后再试"))) << toasts().first().toStdString();
    EXPECT_EQ(screen.countdown(), 0);
    // The busy flag has to drop after a failure too, as the same screen sends again right after
    // this.
    EXPECT_FALSE(screen.isSendingCode());

    ToastService::instance().reset();
    panel.route("POST", sendPath, FakePanel::v2Data(true));
    awaitTask(screen._sendCode());
    EXPECT_EQ(toasts(), QStringList{"验证码已发送"});
    // The failed send reached the panel as well, so last() picks the successful one.
    EXPECT_EQ(panel.requestsTo(sendPath).last().json()["email"], "demo@example.com");
    EXPECT_EQ(screen.countdown(), 60);
    // the button ignores taps while counting down
    screen.sendCode();
    // sendCode() gives nothing to await, so the event loop runs for a moment to let an unwanted
    // request arrive before the count is read.
    spinFor(50ms);
    // The two are the failed send and the successful one; the tap added none.
    EXPECT_EQ(panel.countTo(sendPath), 2);
    clock.advance(1s);
    EXPECT_EQ(screen.countdown(), 59);
    // From 59, 58 seconds more leave 1, the last value at which the countdown still runs.
    clock.advance(58s);
    EXPECT_EQ(screen.countdown(), 1);
    clock.advance(1s);
    EXPECT_EQ(screen.countdown(), 0);
    // Time past the end must not push the value below zero.
    clock.advance(5s);
    EXPECT_EQ(screen.countdown(), 0);
}

// Should the page be reached on an SSPanel Metron panel, it asks for no code on a V2Board path.
TEST_F(ScreenTest, OnAnSspanelMetronPanelNoCodeRequestIsSent)
{
    usePanel(PanelType::sspanelMetron);
    // The path would answer with success, so a request sent by mistake would be counted and would
    // start the countdown instead of failing unnoticed.
    panel.route("POST", sendPath, FakePanel::v2Data(true));
    ForgotPasswordScreen screen;
    screen.setEmail(QStringLiteral("demo@example.com"));
    awaitTask(screen._sendCode());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("当前面板不支持在客户端找回密码")});
    EXPECT_EQ(panel.countTo(sendPath), 0);
    EXPECT_EQ(screen.countdown(), 0);
    EXPECT_FALSE(screen.isSendingCode());
}

// One screen goes through a refused reset and then an accepted one, which shows that a wrong code
// leaves the page usable, with the address and password still in place.
TEST_F(ScreenTest, ResetSetsTheNewPasswordAndShowsANewLoginPage)
{
    ForgotPasswordScreen screen;
    screen.setEmail(QStringLiteral(" demo@example.com"));
    screen.setNewPassword(QStringLiteral("newpw1"));  // exactly six characters
    screen.setCode(QStringLiteral("000000"));
    awaitTask(screen._resetPassword());
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first().contains(QStringLiteral("邮箱验证码有误"))) << toasts().first().toStdString();
    // A refused reset must not leave the page.
    EXPECT_TRUE(pages().isEmpty());
    EXPECT_FALSE(screen.isLoading());

    ToastService::instance().reset();
    // The code is padded with blanks, and the body checked below must hold it without them.
    screen.setCode(QStringLiteral(" ") + FakeV2boardPanel::emailCode() + QStringLiteral(" "));
    awaitTask(screen._resetPassword());
    EXPECT_EQ(toasts(), QStringList{"密码重置成功"});
    EXPECT_EQ(pages(), QStringList{"/login"});
    const nlohmann::ordered_json body = panel.requestsTo(forgetPath).last().json();
    EXPECT_EQ(body["email"], "demo@example.com");
    EXPECT_EQ(body["email_code"], FakeV2boardPanel::emailCode().toStdString());
    EXPECT_EQ(body["password"], "newpw1");

    // the panel now takes the new password
    EXPECT_TRUE(awaitTask(AuthService::instance().login(FakeV2boardPanel::demoEmail(), QStringLiteral("newpw1"))).isSuccess);
    awaitTask(TokenService::instance().clear());  // no sign-in left for the next test
}

// The stack is empty here, so the login page ends up alone on it. ResetFooterReplacesOnlyItself
// covers the case with a page underneath.
TEST_F(ScreenTest, ResetFooterShowsANewLoginPage)
{
    ForgotPasswordScreen screen;
    screen.backToLogin();
    EXPECT_EQ(pages(), QStringList{"/login"});
}

// A reset replaces only the reset page (the login page that pushed it stays underneath), and the
// remembered password of that e-mail, which no longer works, is deleted so the new login page does not
// fill it in. The remembered password of another e-mail stays.
TEST_F(ScreenTest, ResetForgetsTheOldRememberedPasswordAndReplacesOnlyItself)
{
    struct Case {
        QString remembered;
        bool forgotten;
    };
    // The first address differs from the demo account's only in letter case and must still count
    // as the same one.
    for (const Case& c : {Case{QStringLiteral("DEMO@example.com"), true}, Case{QStringLiteral("other@example.com"), false}}) {
        SCOPED_TRACE(c.remembered.toStdString());
        NavigationService::instance().reset();
        ToastService::instance().reset();
        Preferences::instance().setBool(QStringLiteral("remember_password"), true);
        awaitTask(secureWrite(QStringLiteral("secure_saved_email"), c.remembered));
        awaitTask(secureWrite(QStringLiteral("secure_saved_password"), QStringLiteral("old-password")));
        // The stack is rebuilt in each round as login page, then reset page. After the reset it
        // must read login, login: the top entry was replaced and the bottom one kept.
        NavigationService::instance().resetTo(QStringLiteral("/login"));
        NavigationService::instance().pushNamed(QStringLiteral("/forgot-password"));

        ForgotPasswordScreen screen;
        screen.setEmail(FakeV2boardPanel::demoEmail());
        screen.setNewPassword(QStringLiteral("fresh-pw"));
        screen.setCode(FakeV2boardPanel::emailCode());
        awaitTask(screen._resetPassword());
        EXPECT_EQ(toasts(), QStringList{"密码重置成功"});
        EXPECT_EQ(pages(), (QStringList{"/login", "/login"}));
        // The optional tells a deleted entry from a stored empty string, and only deletion is
        // accepted for the matching address.
        const std::optional<QString> password = awaitTask(secureRead(QStringLiteral("secure_saved_password")));
        EXPECT_EQ(password.has_value(), !c.forgotten);
        EXPECT_EQ(awaitTask(secureRead(QStringLiteral("secure_saved_email"))), c.remembered);

        // A new login page reads the storage itself, so this checks what the user would find
        // filled in.
        LoginScreen login;
        awaitTask(login._loadSavedCredentials());
        EXPECT_EQ(login.password(), c.forgotten ? QString() : QStringLiteral("old-password"));
    }
    // These stores outlive the test, so the entries are removed before another login page can pick
    // them up.
    Preferences::instance().remove(QStringLiteral("remember_password"));
    awaitTask(secureDelete(QStringLiteral("secure_saved_email")));
    awaitTask(secureDelete(QStringLiteral("secure_saved_password")));
}

TEST_F(ScreenTest, ResetFooterReplacesOnlyItself)
{
    NavigationService::instance().resetTo(QStringLiteral("/login"));
    NavigationService::instance().pushNamed(QStringLiteral("/forgot-password"));
    ForgotPasswordScreen screen;
    screen.backToLogin();
    EXPECT_EQ(pages(), (QStringList{"/login", "/login"}));
}

}  // namespace
