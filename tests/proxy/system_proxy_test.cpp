// The system proxy: the stand-in file, the exact registry tool runs, and switching off only a proxy
// that points at this program's ports.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/recording_process_launcher.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

class SystemProxyTest : public AppTest {
protected:
    void SetUp() override
    {
        ProxyService::resetSettings();
        SystemProxyService::resetForTests();
        SystemProxyValues::instance().setBackend(SystemProxyValues::Backend::standIn);
    }
    void TearDown() override { SystemProxyValues::instance().setBackend(SystemProxyValues::Backend::standIn); }

    SystemProxySetting current() { return awaitTask(SystemProxyValues::instance().read()); }
    LogCapture log;
};

TEST_F(SystemProxyTest, EnableAndDisableThroughTheStandIn)
{
    ProxyService::mixedPort = 7890;
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    EXPECT_TRUE(current().enabled);
    EXPECT_EQ(current().server, QStringLiteral("127.0.0.1:7890"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] Windows 代理已启用")));

    ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_FALSE(current().enabled);
    EXPECT_EQ(current().server, QStringLiteral("127.0.0.1:7890"));  // left as it was
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] Windows 代理已禁用")));
}

TEST_F(SystemProxyTest, DisableLeavesAProxyOfAnotherProgramAlone)
{
    awaitTask(SystemProxyValues::instance().writeEnabled(true));
    awaitTask(SystemProxyValues::instance().writeServer(QStringLiteral("10.0.0.2:3128")));
    EXPECT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_TRUE(current().enabled);
    EXPECT_EQ(current().server, QStringLiteral("10.0.0.2:3128"));

    // the pre-proxy port counts as ours, and so does a port this process set before a port change
    awaitTask(SystemProxyValues::instance().writeServer(QStringLiteral("127.0.0.1:6790")));
    EXPECT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_FALSE(current().enabled);
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    ProxyService::mixedPort = 7000;
    EXPECT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_FALSE(current().enabled);
}

TEST_F(SystemProxyTest, RegistryRunsAreExactArgumentListsWithTheirExitCodesChecked)
{
    SystemProxyValues::instance().setBackend(SystemProxyValues::Backend::registry);
    RecordingProcessLauncher launcher;
    int failOn = -1;
    launcher.runResult = [&](const QString&, const QStringList& arguments) {
        ProcessResult result;
        result.started = true;
        result.exitCode = launcher.launches().size() - 1 == failOn ? 1 : 0;
        if (arguments.first() == QStringLiteral("query")) {
            result.standardOutput = arguments.last() == QStringLiteral("ProxyEnable")
                                        ? QByteArray("\r\n    ProxyEnable    REG_DWORD    0x1\r\n")
                                        : QByteArray("\r\n    ProxyServer    REG_SZ    127.0.0.1:6789\r\n");
        }
        return result;
    };
    const QString key = QString::fromLatin1(SystemProxyValues::kRegistryKey);
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    ASSERT_EQ(launcher.launches().size(), 2);
    EXPECT_EQ(launcher.launches().at(0).program, QStringLiteral("reg"));
    EXPECT_EQ(launcher.launches().at(0).arguments,
              QStringList({"add", key, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"}));
    EXPECT_EQ(launcher.launches().at(1).arguments,
              QStringList({"add", key, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:6789", "/f"}));

    launcher.clear();
    ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
    ASSERT_EQ(launcher.launches().size(), 3);
    EXPECT_EQ(launcher.launches().at(0).arguments, QStringList({"query", key, "/v", "ProxyEnable"}));
    EXPECT_EQ(launcher.launches().at(2).arguments,
              QStringList({"add", key, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"}));

    // a run that ends with an error code is a failure
    launcher.clear();
    failOn = 1;
    EXPECT_FALSE(awaitTask(SystemProxyService::enable()));
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] 启用系统代理失败: 注册表工具 reg 退出码 1")));

    // a tool that cannot be run
    launcher.clear();
    failOn = -1;
    launcher.runResult = [](const QString&, const QStringList&) { return ProcessResult{}; };
    EXPECT_FALSE(awaitTask(SystemProxyService::enable()));
    EXPECT_FALSE(awaitTask(SystemProxyService::disable()));
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] 禁用系统代理失败: 无法运行注册表工具 reg")));
}

}  // namespace
