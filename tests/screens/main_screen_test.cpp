// The main frame: its tabs (the shop while it is enabled, no profile page yet), the exit on a second back press, and
// the return to the login page when the signed-in user is lost.

#include "common/manual_clock.h"
#include "panel/auth_service.h"
#include "panel/token_service.h"
#include "screens/home/main_screen.h"
#include "screens_test_support.h"
#include "state/user_provider.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace app::test {
namespace main_screen_test {

class MainScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        awaitTask(UserProvider::instance().logout());
        MainScreen::setExitAction([this] { ++exits; });
    }
    void TearDown() override
    {
        MainScreen::setExitAction(nullptr);
        awaitTask(UserProvider::instance().logout());
    }

    int exits = 0;
};

TEST_F(MainScreenTest, TheShopTabFollowsTheShopSwitchAndTheJumpsLandThere)
{
    {
        MainScreen frame;
        ASSERT_EQ(frame.tabCount(), 3);
        EXPECT_EQ(frame.tabs().value(0).toMap().value(QStringLiteral("page")).toString(), QStringLiteral("home"));
        EXPECT_EQ(frame.tabs().value(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("首页"));
        EXPECT_EQ(frame.tabs().value(1).toMap().value(QStringLiteral("page")).toString(), QStringLiteral("shop"));
        EXPECT_EQ(frame.tabs().value(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("商店"));
        EXPECT_EQ(frame.shopTabIndex(), 1);
        EXPECT_EQ(frame.tabs().value(2).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("我的"));
        EXPECT_EQ(frame.profileTabIndex(), 2);

        QSignalSpy jumps(&frame, &MainScreen::shopJumpRequested);
        frame.openShopPlan(7);
        EXPECT_EQ(frame.currentIndex(), 1);
        frame.switchTab(0);
        frame.openShopResetTraffic();
        EXPECT_EQ(frame.currentIndex(), 1);
        ASSERT_EQ(jumps.size(), 2);
        EXPECT_EQ(jumps.at(0), QVariantList({QStringLiteral("plan"), qint64(7)}));
        EXPECT_EQ(jumps.at(1), QVariantList({QStringLiteral("resetTraffic"), qint64(0)}));
    }

    AppConfig config = AppConfigService::instance().config();
    config.features.shop.enable = false;
    useConfig(config);
    MainScreen frame;
    ASSERT_EQ(frame.tabCount(), 2);  // home and profile
    EXPECT_FALSE(frame.shopTabIndex());
    EXPECT_EQ(frame.profileTabIndex(), 1);
    frame.switchTab(1);
    frame.openShopResetTraffic();
    frame.openShopPlan(7);
    EXPECT_EQ(frame.currentIndex(), 1);  // the jumps into a shop that is off change nothing
    EXPECT_EQ(log.lines().filter(QStringLiteral("[MainScreen] 商店功能已关闭，无法跳转")).size(), 2);
}

TEST_F(MainScreenTest, ASecondBackWithinTwoSecondsClosesTheApplication)
{
    ManualClock clock;
    MainScreen frame;
    frame.onBackPressed();
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("再按一次退出应用")}));
    clock.advance(1999ms);
    EXPECT_TRUE(ToastService::instance().visible());  // the hint stays 2 s
    clock.advance(1ms);
    EXPECT_FALSE(ToastService::instance().visible());

    // 2.0 s after the first: another hint, and the time moves on.
    frame.onBackPressed();
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(toasts().size(), 2);
    EXPECT_EQ(frame.lastBackPress(), clock.now());

    clock.advance(1900ms);
    frame.onBackPressed();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(toasts().size(), 2);
}

TEST_F(MainScreenTest, LosingALoadedUserReturnsToTheLoginPageAlone)
{
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    MainScreen frame;
    frame.start();
    // Changes before any user was loaded send nobody anywhere.
    emit UserProvider::instance().changed();
    EXPECT_EQ(pages(), QStringList{"/main"});
    EXPECT_FALSE(frame.hasUserEverLoaded());

    signInDemo();
    awaitTask(UserProvider::instance().fetchUserInfo());
    ASSERT_TRUE(frame.hasUserEverLoaded()) << log.joined().toStdString();
    NavigationService::instance().pushNamed(QStringLiteral("/about"));

    // The panel no longer accepts the sign-in.
    panel.revokeTokens();
    awaitTask(UserProvider::instance().fetchUserInfo());
    EXPECT_FALSE(UserProvider::instance().hasUser());
    EXPECT_EQ(pages(), QStringList{"/login"});
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[MainScreen] ⚠️ 检测到用户已登出（可能是认证失效），跳转到登录页")));
}

}  // namespace main_screen_test
}  // namespace app::test
