// The main frame's sign-out.

#include "config/secure_storage.h"
#include "screens/home/main_screen.h"
#include "panel/auth_service.h"
#include "panel/token_service.h"
#include "screens_test_support.h"

using namespace app;
using namespace app::test;

namespace {

TEST_F(ScreenTest, LogoutForgetsTheSignInAndShowsLoginAlone)
{
    ASSERT_TRUE(awaitTask(AuthService::instance().login(FakeV2boardPanel::demoEmail(), FakeV2boardPanel::demoPassword()))
                    .isSuccess);
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    NavigationService::instance().pushNamed(QStringLiteral("/about"));

    MainScreen screen;
    awaitTask(screen._logout());
    EXPECT_EQ(pages(), QStringList{"/login"});
    EXPECT_FALSE(screen.isLoggingOut());
    EXPECT_FALSE(awaitTask(isLoggedIn()));
    EXPECT_FALSE(awaitTask(secureRead(QStringLiteral("secure_auth_data"))));
    EXPECT_FALSE(AuthService::instance().currentUser());
}

}  // namespace
