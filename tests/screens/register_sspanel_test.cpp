// Registration on an SSPanel Metron panel: the configuration's rule, the nickname, and the code.

#include "panel/sspanel_test_support.h"
#include "screens/account/register_screen.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

using namespace app;
using namespace app::test;

namespace {

// Takes a registration on the fake SSPanel from the configured rule through the code request to a
// stored session, and checks the form bodies the panel recorded. The shared toasts and navigator
// are emptied after the base set-up, so "/main" in the page list can come only from the test
// itself.
class RegisterSspanelTest : public SspanelPanelTest {
protected:
    void SetUp() override
    {
        SspanelPanelTest::SetUp();
        ToastService::instance().reset();
        NavigationService::instance().reset();
    }
};

TEST_F(RegisterSspanelTest, EmptyNicknameRegistersWithTheAddressNameAndSignsIn)
{
    AppConfig config = AppConfigService::instance().config();
    config.sspanelMetronConfig.registerConfig.emailVerify = true;
    useConfig(config);

    RegisterScreen screen;
    awaitTask(screen._loadPanelConfig());
    EXPECT_TRUE(screen.showNickname());
    EXPECT_TRUE(screen.isEmailVerifyRequired());

    screen.setEmail(QStringLiteral(" new@example.com "));
    awaitTask(screen._sendEmailCode());
    // Form values may be percent-encoded, so the address is fully decoded before the comparison.
    // It was typed with blanks around it and must arrive trimmed.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/auth/send")).last().form().queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded),
              QStringLiteral("new@example.com"));
    EXPECT_EQ(screen.countdown(), 60);

    screen.setPassword(QStringLiteral("secret1"));
    screen.setConfirmPassword(QStringLiteral("secret1"));
    screen.setEmailCode(QStringLiteral("424242"));
    awaitTask(screen._register());
    ASSERT_EQ(NavigationService::instance().pages(), QStringList{"/main"});
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/auth/register")).last().form();
    EXPECT_EQ(form.queryItemValue(QStringLiteral("name")), QStringLiteral("new"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("emailcode")), QStringLiteral("424242"));
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("code")));  // no invitation typed
    EXPECT_TRUE(awaitTask(isLoggedIn()));
}

}  // namespace
