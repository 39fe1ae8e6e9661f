// The password change page: its local checks, the request as typed, the panel's refusals, and the
// complete sign-out with the remembered password after a change.

#include "config/secure_storage.h"
#include "panel/auth_service.h"
#include "platform/preferences.h"
#include "proxy/proxy_wiring.h"
#include "screens/account/change_password_screen.h"
#include "screens_test_support.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"

#include <memory>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Drives the screen object directly, without a window, against the fake panel that the fixture
// signs in to. The local rules need only a screen, while the other tests follow a request through
// to its toast or dialog and then look at the user, the stored password and the page stack. Those
// live in singletons shared by all the tests, so set-up clears what an earlier test may have left.
// Tests that await _submit() can check at once; those that call submit() get control back while
// the request runs and have to poll.
const QString changePath = QStringLiteral("/api/v1/user/changePassword");

class ChangePasswordTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        wireProxyServices();
        DialogService::instance().reset();
        // no remembered sign-in left by an earlier test
        Preferences::instance().remove(QStringLiteral("remember_password"));
        // Storage calls are asynchronous, so each is awaited; the entries are gone before sign-in
        // starts.
        awaitTask(secureDelete(QStringLiteral("secure_saved_email")));
        awaitTask(secureDelete(QStringLiteral("secure_saved_password")));
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        // The tests read an empty user as signed out, which means something only if one was loaded
        // here. A fatal failure in SetUp also skips the test body.
        ASSERT_TRUE(UserProvider::instance().user());
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        ScreenTest::TearDown();
    }

    // The confirmation always equals the new password, so only the current password and the length
    // can still block a submit.
    static void fill(ChangePasswordScreen& screen, const QString& current, const QString& fresh)
    {
        screen.setCurrentPassword(current);
        screen.setNewPassword(fresh);
        screen.setConfirmPassword(fresh);
    }
    // Empty when nothing is stored under the key, so a missing entry differs from an empty
    // password.
    std::optional<QString> stored(const QString& key) { return awaitTask(secureRead(key)); }
    // A remembered sign-in has three parts: the flag in the preferences, and the email and
    // password in secure storage.
    void remember(const QString& password)
    {
        Preferences::instance().setBool(QStringLiteral("remember_password"), true);
        awaitTask(secureWrite(QStringLiteral("secure_saved_email"), FakeV2boardPanel::demoEmail()));
        awaitTask(secureWrite(QStringLiteral("secure_saved_password"), password));
    }
};

// The button and the error text are separate rules. Seven characters block the submit without any
// error, and an empty confirmation is not yet called a mismatch. Blanks count: " 1234567" reaches
// eight characters through its leading blank, and "12345678 " does not match "12345678". A new
// password equal to the current one passes here.
TEST(ChangePasswordRules, SubmitNeedsCurrentEightCharactersAndAnExactMatch)
{
    struct Case {
        QString current, fresh, confirm;
        bool canSubmit;
        QString error;
    };
    const QString mismatch = QStringLiteral("两次密码不一致");
    const Case cases[] = {
        {"", "", "", false, ""},
        {"old", "1234567", "1234567", false, ""},
        {"old", "12345678", "12345678", true, ""},
        {"", "12345678", "12345678", false, ""},
        {"old", "12345678", "1234567", false, mismatch},
        {"old", "12345678", "", false, ""},
        {"old", "Abcdefgh", "abcdefgh", false, mismatch},
        {"old", "12345678 ", "12345678", false, mismatch},
        {"old", " 1234567", " 1234567", true, ""},
        {"same1234", "same1234", "same1234", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.current + "|" + c.fresh + "|" + c.confirm).toStdString());
        ChangePasswordScreen screen;
        screen.setCurrentPassword(c.current);
        screen.setNewPassword(c.fresh);
        screen.setConfirmPassword(c.confirm);
        EXPECT_EQ(screen.canSubmit(), c.canSubmit);
        EXPECT_EQ(screen.confirmError(), c.error);
    }
    ChangePasswordScreen fresh;
    EXPECT_TRUE(fresh.obscureNew());
    EXPECT_TRUE(fresh.obscureConfirm());
    EXPECT_FALSE(fresh.isLoading());
}

TEST_F(ChangePasswordTest, DisabledSubmitSendsNothing)
{
    ChangePasswordScreen screen;
    // Seven characters, one short; the current password is right, so the length alone stops the
    // request.
    fill(screen, FakeV2boardPanel::demoPassword(), QStringLiteral("1234567"));
    // Calling the task directly shows that the check is made in _submit() itself, and awaiting it
    // makes the zero count final.
    awaitTask(screen._submit());
    EXPECT_EQ(panel.countTo(changePath), 0);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(ChangePasswordTest, RefusalsAndNetworkFailuresShowTheirTextAndKeepTheFields)
{
    struct Case {
        FakeResponse reply;
        QString toast;
    };
    // The panel's own text is shown as it is, data false without a message gets the general
    // failure text, and an HTML 502 must still give one toast. The empty text marks a row whose
    // wording is not checked.
    const Case cases[] = {
        {FakePanel::v2Error(QStringLiteral("旧密码有误")), QStringLiteral("旧密码有误")},
        {FakeResponse::json({{"data", false}}), QStringLiteral("操作失败")},
        {FakeResponse::text("<html>bad gateway</html>", "text/html", 502), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        // Clears the previous row's toast, so the count of one belongs to this row.
        ToastService::instance().reset();
        panel.route("POST", changePath, c.reply);
        ChangePasswordScreen screen;
        fill(screen, QStringLiteral("wrong"), QStringLiteral("newpass99"));
        awaitTask(screen._submit());
        ASSERT_EQ(toasts().size(), 1);
        if (!c.toast.isEmpty())
            EXPECT_EQ(toasts().first(), c.toast);
        EXPECT_FALSE(screen.isLoading());
        EXPECT_EQ(screen.currentPassword(), QStringLiteral("wrong"));
        EXPECT_EQ(screen.newPassword(), QStringLiteral("newpass99"));
        // A failed change must neither announce success nor sign the user out.
        EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
        EXPECT_TRUE(UserProvider::instance().user());
    }
}

TEST_F(ChangePasswordTest, ChangeSignsOutCompletelyAndUpdatesTheRememberedPassword)
{
    remember(FakeV2boardPanel::demoPassword());
    // Puts a page on the stack, so that finding only /login at the end proves the stack was
    // replaced.
    NavigationService::instance().pushNamed(QStringLiteral("/change-password"));
    ChangePasswordScreen screen;
    // sent as typed: blanks are part of the password
    fill(screen, FakeV2boardPanel::demoPassword(), QStringLiteral(" new pass 1 "));
    screen.submit();
    EXPECT_TRUE(screen.isLoading());
    // a second tap while the request runs sends nothing more
    screen.submit();
    // A top id of 0 means no dialog is open.
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
    const DialogRequest dialog = DialogService::instance().request(DialogService::instance().topId());
    EXPECT_EQ(dialog.title, QStringLiteral("修改成功"));
    EXPECT_EQ(dialog.message, QStringLiteral("密码已成功修改，请使用新密码登录"));
    EXPECT_FALSE(dialog.dismissible);
    EXPECT_EQ(panel.countTo(changePath), 1);
    const auto body = panel.requestsTo(changePath).last().json();
    EXPECT_EQ(body["old_password"], FakeV2boardPanel::demoPassword().toStdString());
    EXPECT_EQ(body["new_password"], " new pass 1 ");
    // Read before the dialog is answered: the new password, blanks included, has already replaced
    // the remembered one.
    EXPECT_EQ(stored(QStringLiteral("secure_saved_password")), QStringLiteral(" new pass 1 "));
    EXPECT_EQ(stored(QStringLiteral("secure_saved_email")), FakeV2boardPanel::demoEmail());

    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确定")));
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().pages() == QStringList{"/login"}; }));
    EXPECT_FALSE(UserProvider::instance().user());
    EXPECT_FALSE(awaitTask(TokenService::instance().getToken()));
    EXPECT_FALSE(AuthService::instance().currentUser());
    // Loading may end a little after the login page appears, so this is polled too.
    EXPECT_TRUE(waitUntil([&] { return !screen.isLoading(); }));
    // Searched without the outer blanks, so a trimmed copy in the log would be found as well.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("new pass 1")));
}

TEST_F(ChangePasswordTest, WithoutRememberNothingIsStored)
{
    ChangePasswordScreen screen;
    fill(screen, FakeV2boardPanel::demoPassword(), QStringLiteral("newpass99"));
    screen.submit();
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
    EXPECT_FALSE(stored(QStringLiteral("secure_saved_password")));
    // The key itself must be absent; a stored false would fail too.
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("remember_password")));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确定")));
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().pages() == QStringList{"/login"}; }));
}

TEST_F(ChangePasswordTest, PageClosedDuringTheRequestDropsTheResult)
{
    panel.route("POST", changePath, [](const RecordedRequest&) {
        FakeResponse response = FakePanel::v2Data(true);
        // Long enough for the page to be destroyed before the answer arrives.
        response.delayMs = 150;
        return response;
    });
    auto screen = std::make_unique<ChangePasswordScreen>();
    fill(*screen, FakeV2boardPanel::demoPassword(), QStringLiteral("newpass99"));
    screen->submit();
    screen.reset();
    // Without this wait the checks below could pass merely because no request was ever sent.
    ASSERT_TRUE(waitUntil([this] { return panel.countTo(changePath) == 1; }));
    // Outlasts the 150 ms delay by another 150 ms, so a late result would have time to show.
    spinFor(300ms);
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
    // The panel accepted the change, yet with the page gone the local session stays signed in.
    EXPECT_TRUE(UserProvider::instance().user());
}

}  // namespace
