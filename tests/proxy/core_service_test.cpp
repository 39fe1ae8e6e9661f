// The native core channel, which has no native side here, and the core home's profile folder.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "platform/standard_paths.h"
#include "proxy/core_service.h"

#include <QDir>

#include <gtest/gtest.h>

namespace app::test {
namespace {

TEST(CoreServiceChannel, PassesVpnStateChangesOnAndStopsNothing)
{
    LogCapture logs;
    std::vector<bool> states;
    CoreService::instance().setVpnStateCallback([&states](bool running) { states.push_back(running); });
    CoreService::instance().handleCall(QStringLiteral("onVpnStateChanged"), true);
    CoreService::instance().handleCall(QStringLiteral("onVpnStateChanged"), false);
    CoreService::instance().handleCall(QStringLiteral("somethingElse"), 1);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreService] 收到 native VPN 状态变化: 运行中")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreService] 收到 native VPN 状态变化: 已停止")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreService] 未处理的 native 方法调用: somethingElse")));
    EXPECT_FALSE(awaitTask(CoreService::instance().stopListener()));
}

// The core home follows "USERPROFILE", and the user's home folder where it is not set.
TEST(CoreHome, FallsBackToTheHomeFolderWithoutUserProfile)
{
    StandardPaths::clearOverrides();
    qputenv("USERPROFILE", "/profiles/someone");
    EXPECT_EQ(StandardPaths::coreHome(), QStringLiteral("/profiles/someone/.config/mihomo"));
    qunsetenv("USERPROFILE");
    EXPECT_EQ(StandardPaths::coreHome(), QDir::homePath() + QStringLiteral("/.config/mihomo"));
}

}  // namespace
}  // namespace app::test
