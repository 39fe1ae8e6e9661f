// The registration page: the rules the panel sets, the checks, the e-mail code and the registration.

#include "common/manual_clock.h"
#include "panel/comm_api.h"
#include "panel/token_service.h"
#include "screens/account/register_screen.h"
#include "screens_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Drives RegisterScreen against the fake panel: load the settings, fill the form, await
// _register(), then judge the outcome by the toasts, the pages visited and the requests the panel
// recorded. The rules come from guestConfig, or from the application's configuration on an SSPanel
// panel. A test changes guestConfig before loadedScreen(), because the page takes these settings
// over while it loads.
const QString registerPath = QStringLiteral("/api/v1/passport/auth/register");
const QString configPath = QStringLiteral("/api/v1/guest/comm/config");

class RegisterScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The guest settings are cached in CommApi and outlive a screen, so without this a test
        // could run under the rules of the one before it.
        CommApi::resetCacheForTest();
    }

    // A page whose panel settings have loaded.
    std::unique_ptr<RegisterScreen> loadedScreen()
    {
        auto screen = std::make_unique<RegisterScreen>();
        awaitTask(screen->_loadPanelConfig());
        // This also has to hold when the settings request fails, as in the test that answers 500:
        // a failed load still ends the loading state.
        EXPECT_FALSE(screen->isLoadingConfig());
        return screen;
    }

    // Sets all five fields, with invitation and code empty unless given, so nothing typed for an
    // earlier case survives in a screen that is used again.
    static void fill(RegisterScreen& screen, const QString& email, const QString& password, const QString& confirmation,
                     const QString& invite = {}, const QString& code = {})
    {
        screen.setEmail(email);
        screen.setPassword(password);
        screen.setConfirmPassword(confirmation);
        screen.setInviteCode(invite);
        screen.setEmailCode(code);
    }
};

TEST_F(RegisterScreenTest, ChecksRunInOrderAndSendNothing)
{
    panel.guestConfig["is_email_verify"] = 1;
    panel.guestConfig["is_invite_force"] = 1;
    auto screen = loadedScreen();
    EXPECT_TRUE(screen->isEmailVerifyRequired());
    EXPECT_TRUE(screen->isInviteRequired());
    EXPECT_FALSE(screen->showNickname());

    struct Case {
        QString email, password, confirmation, invite, code, toast;
    };
    // Each row passes the checks of the rows before it, which fixes their order. "abc" against
    // "abd" is both too short and different, and the difference is reported. Five characters are
    // too few and six are enough. Blanks alone count as empty for the address, the invitation and
    // the code.
    const Case cases[] = {
        {"   ", "secret1", "secret1", "INV", "123456", "请填写邮箱和密码"},
        {"new@example.com", "", "secret1", "INV", "123456", "请填写邮箱和密码"},
        {"new@example.com", "secret1", "", "INV", "123456", "请填写邮箱和密码"},
        {"new.example.com", "secret1", "secret1", "INV", "123456", "请输入有效的邮箱地址"},
        {"new@example.com", "abc", "abd", "INV", "123456", "两次输入的密码不一致"},
        {"new@example.com", "12345", "12345", "INV", "123456", "密码长度不能少于6位"},
        {"new@example.com", "123456", "123456", "  ", "123456", "请填写邀请码"},
        {"new@example.com", "123456", "123456", "INV", " ", "请填写邮箱验证码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        ToastService::instance().reset();
        fill(*screen, c.email, c.password, c.confirmation, c.invite, c.code);
        awaitTask(screen->_register());
        EXPECT_EQ(toasts(), QStringList{c.toast});
    }
    // Counted once after the loop, so it covers all the cases: a failed check stops before the
    // request.
    EXPECT_EQ(panel.countTo(registerPath), 0);
}

TEST_F(RegisterScreenTest, CodeThenRegistrationSignsInAndShowsMain)
{
    // The countdown follows this clock, so a minute passes without waiting. Declared before the
    // screen, it is also destroyed after it.
    ManualClock clock;
    auto screen = loadedScreen();
    EXPECT_TRUE(screen->isEmailVerifyRequired());  // the fake panel asks for a code
    EXPECT_FALSE(screen->isInviteRequired());
    EXPECT_TRUE(screen->emailSuffixes().isEmpty());

    screen->setEmail(QStringLiteral(" new@example.com "));
    awaitTask(screen->_sendEmailCode());
    EXPECT_EQ(toasts(), QStringList{"验证码已发送"});
    EXPECT_EQ(screen->countdown(), 60);
    clock.advance(60s);
    EXPECT_EQ(screen->countdown(), 0);

    ToastService::instance().reset();
    fill(*screen, QStringLiteral(" new@example.com "), QStringLiteral("secret-8"), QStringLiteral("secret-8"), {},
         QStringLiteral(" ") + FakeV2boardPanel::emailCode());
    awaitTask(screen->_register());
    // Success is shown by the change of page alone, without a toast.
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(',').toStdString();
    EXPECT_EQ(pages(), QStringList{"/main"});
    EXPECT_FALSE(screen->isLoading());
    const Json body = panel.requestsTo(registerPath).last().json();
    // The address was typed with a blank on both sides and the code with one in front; both must
    // reach the panel trimmed.
    EXPECT_EQ(body["email"], "new@example.com");
    EXPECT_EQ(body["password"], "secret-8");
    EXPECT_EQ(body["email_code"], FakeV2boardPanel::emailCode().toStdString());
    // an empty optional invitation is not sent, nor is a name or a human check
    EXPECT_FALSE(body.contains("invite_code"));
    EXPECT_FALSE(body.contains("recaptcha_data"));
    EXPECT_FALSE(body.contains("name"));
    EXPECT_TRUE(panel.hasAccount(QStringLiteral("new@example.com")));
    EXPECT_TRUE(awaitTask(isLoggedIn()));
}

TEST_F(RegisterScreenTest, PanelRefusalIsShownAndAFilledInvitationIsSent)
{
    auto screen = loadedScreen();
    // The demo address already has an account, which makes the panel refuse. The invitation is
    // optional here, but once filled in it is sent, trimmed from " INV1 " to "INV1".
    fill(*screen, FakeV2boardPanel::demoEmail(), QStringLiteral("secret-8"), QStringLiteral("secret-8"),
         QStringLiteral(" INV1 "), FakeV2boardPanel::emailCode());
    awaitTask(screen->_register());
    // Fatal on purpose: first() below must not be called on an empty list.
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first().contains(QStringLiteral("邮箱已在数据库中存在"))) << toasts().first().toStdString();
    EXPECT_EQ(panel.requestsTo(registerPath).last().json()["invite_code"], "INV1");
    EXPECT_TRUE(pages().isEmpty());
    EXPECT_FALSE(screen->isLoading());
}

TEST_F(RegisterScreenTest, WithoutGuestSettingsTheFormAsksForNothingExtra)
{
    // The route has to be replaced before the page loads. A failed settings request turns the
    // extra rules off and stays silent, so the user can still try to register.
    panel.route("GET", configPath, FakeResponse::withStatus(500));
    auto screen = loadedScreen();
    EXPECT_FALSE(screen->isEmailVerifyRequired());
    EXPECT_FALSE(screen->isInviteRequired());
    EXPECT_FALSE(screen->isRecaptchaRequired());
    EXPECT_TRUE(screen->emailSuffixes().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(RegisterScreenTest, SuffixPickerCompletesTheUserName)
{
    panel.guestConfig["email_whitelist_suffix"] = Json::array({"a.com", "b.com"});
    // Switched off so that the registration at the end can go through without a code.
    panel.guestConfig["is_email_verify"] = 0;
    auto screen = loadedScreen();
    EXPECT_EQ(screen->emailSuffixes(), (QStringList{"a.com", "b.com"}));
    // The first suffix of the list is chosen on loading, before the user touches the picker.
    EXPECT_EQ(screen->chosenSuffix(), QStringLiteral("a.com"));

    screen->setEmail(QStringLiteral(" alice "));
    EXPECT_EQ(screen->fullEmail(), QStringLiteral("alice@a.com"));
    screen->chooseSuffix(QStringLiteral("b.com"));
    EXPECT_EQ(screen->fullEmail(), QStringLiteral("alice@b.com"));
    screen->setEmail(QStringLiteral("bob@c.org"));
    // A typed address that already has its own domain wins over the picker, even though c.org is
    // not in the panel's list.
    EXPECT_EQ(screen->fullEmail(), QStringLiteral("bob@c.org"));

    fill(*screen, QStringLiteral("alice"), QStringLiteral("secret-8"), QStringLiteral("secret-8"));
    awaitTask(screen->_register());
    // The choice of b.com made earlier still applies, and the request carries the completed
    // address, not the bare "alice" in the field.
    EXPECT_EQ(panel.requestsTo(registerPath).last().json()["email"], "alice@b.com");
    EXPECT_EQ(pages(), QStringList{"/main"});
}

TEST_F(RegisterScreenTest, HumanCheckCannotBeAnsweredHere)
{
    panel.guestConfig["is_email_verify"] = 0;
    panel.guestConfig["is_recaptcha"] = 1;
    {
        auto screen = loadedScreen();
        fill(*screen, QStringLiteral("new@example.com"), QStringLiteral("secret-8"), QStringLiteral("secret-8"));
        awaitTask(screen->_register());
        EXPECT_EQ(toasts(), QStringList{"配置错误，缺少 reCAPTCHA 密钥"});
    }
    // The first page left settings without a site key in the cache. Unless they are dropped, the
    // second page would report the missing key again.
    CommApi::resetCacheForTest();
    panel.guestConfig["recaptcha_site_key"] = "site-key-1";
    ToastService::instance().reset();
    auto screen = loadedScreen();
    fill(*screen, QStringLiteral("new@example.com"), QStringLiteral("secret-8"), QStringLiteral("secret-8"));
    awaitTask(screen->_register());
    EXPECT_EQ(toasts(), QStringList{"请完成人机验证"});
    EXPECT_TRUE(log.contains(QStringLiteral("[RecaptchaDialog.show] 开始，siteKey: site-key-1, type: null")));
    // Covers both halves of the test: neither a missing key nor an unanswered check lets the
    // registration out.
    EXPECT_EQ(panel.countTo(registerPath), 0);
}

TEST_F(RegisterScreenTest, SspanelRulesComeFromTheConfigurationAndArriveLate)
{
    ManualClock clock;
    usePanel(PanelType::sspanelMetron);
    auto screen = loadedScreen();
    EXPECT_TRUE(screen->showNickname());
    EXPECT_FALSE(screen->isEmailVerifyRequired());
    EXPECT_TRUE(screen->emailSuffixes().isEmpty());
    EXPECT_EQ(panel.countTo(configPath), 0);  // no guest settings on these panels

    // the register rule arrives after the page opened; the check at 1.5 s picks the first suffix
    AppConfig config = AppConfigService::instance().config();
    config.sspanelMetronConfig.registerConfig.emailSuffix = {QStringLiteral("x.com"), QStringLiteral("y.com")};
    config.sspanelMetronConfig.registerConfig.inviteForce = true;
    useConfig(config);
    // The invitation rule is read from the current configuration at once, whereas the suffix stays
    // empty until the timed check has run.
    EXPECT_TRUE(screen->isInviteRequired());
    EXPECT_TRUE(screen->chosenSuffix().isEmpty());
    // Together with the next step this pins the moment: nothing at 1499 ms, the first suffix at
    // 1500 ms.
    clock.advance(1499ms);
    EXPECT_TRUE(screen->chosenSuffix().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(screen->chosenSuffix(), QStringLiteral("x.com"));
    EXPECT_TRUE(log.contains(QStringLiteral("[RegisterScreen] ✓ 检测到 OSS 远程配置已加载，刷新 UI")));
}

}  // namespace
