// The second back press of the main frame leaves the application the way the tray's quit does: the
// system proxy goes off and the core stops before the process ends. Real parts: the fake core as a
// child process, the system proxy through its stand-in, the module's own wiring of the exit.

#include "home_test_support.h"

#include "module/module_runner.h"
#include "proxy/desktop_core_service.h"
#include "screens/home/main_screen.h"
#include "shell/tray/tray_service.h"

using namespace std::chrono_literals;

namespace app::test {
namespace main_frame_exit_test {

class MainFrameExitTest : public HomeTest {
protected:
    void TearDown() override
    {
        TrayService::instance().resetForTests();
        MainScreen::setExitAction(nullptr);
        HomeTest::TearDown();
    }
};

TEST_F(MainFrameExitTest, TheSecondBackPressSwitchesTheSystemProxyOffAndStopsTheCore)
{
    signInDemo();
    const Subscription subscription = awaitTask(SubscriptionService::instance().fetchSubscription(), 20s);
    ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(subscription), 30s)) << logs.joined().toStdString();
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), 30s)) << logs.joined().toStdString();
    ASSERT_TRUE(systemProxyOn());
    ASSERT_TRUE(DesktopCoreService::instance().hasProcess());

    TrayService::instance().resetForTests();
    QList<int> exits;
    TrayService::instance().setProcessExit([&exits](int code) { exits << code; });
    installMainFrameActions();

    MainScreen frame;
    frame.onBackPressed();
    EXPECT_TRUE(exits.isEmpty());
    frame.onBackPressed();
    ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }, 20s)) << logs.joined().toStdString();
    EXPECT_EQ(exits, QList<int>({0}));
    EXPECT_FALSE(systemProxyOn());
    EXPECT_FALSE(DesktopCoreService::instance().hasProcess());
}

}  // namespace main_frame_exit_test
}  // namespace app::test
