// Loading a subscription's configuration into the (fake) core without connecting.

#include "proxy/core_config_loader.h"

#include "core_fixture.h"

#include <QFile>

namespace app::test {
namespace {

// Loads a configuration through loadIntoCore into the fake core, with the loader's outside steps
// replaced by its seams. The base set-up comes first; then the generator is made to return the
// fake core's configuration, and the other seams read a flag or count calls. The counters show
// whether and in which order the steps ran.
class CoreConfigLoadingTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        generateTheFakeCoresConfiguration();
        auto& seams = CoreConfigLoader::instance().seams();
        seams.preProxyRunning = [this] { return preProxyRunning; };
        seams.refreshNetworkRouting = [this] { ++routingRefreshes; };
    }

    bool load()
    {
        // The ready callback adds the refreshes so far plus one: a single call before the refresh
        // gives 1, a call after it would give 2.
        return awaitTask(CoreConfigLoader::instance().loadIntoCore(Subscription::empty(), nullptr, [this] { readyMarks += routingRefreshes + 1; }),
                         std::chrono::seconds(30));
    }

    bool preProxyRunning = false;
    int routingRefreshes = 0;
    int readyMarks = 0;
};

TEST_F(CoreConfigLoadingTest, LoadsTheConfigurationAndDeletesTheFiles)
{
    writeFile(QStringLiteral("preproxy_config.yaml"), QStringLiteral("mixed-port: 1\n"));
    ASSERT_TRUE(load());
    // The core was ready before the transport re-decided its routing.
    EXPECT_EQ(readyMarks, 1);
    EXPECT_EQ(routingRefreshes, 1);
    EXPECT_FALSE(QFile::exists(CoreConfigLoader::configFilePath()));
    EXPECT_FALSE(QFile::exists(CoreConfigLoader::preProxyConfigFilePath()));
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("setupConfig")).isEmpty());
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("startListener")).isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 桌面平台: 启动核心进程...")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ✅ 桌面内核已就绪，可以测试延迟")));
}

TEST_F(CoreConfigLoadingTest, RunningPreProxyCoreIsReused)
{
    startCore();
    ASSERT_TRUE(awaitTask(controller().initClash()));
    preProxyRunning = true;
    ASSERT_TRUE(load());
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 桌面平台: 核心已在运行（前置代理），直接更新配置")));
    // The one initClash is the test's own above, so loading did not repeat it.
    EXPECT_EQ(recorded(QStringLiteral("LINK")).filter(QStringLiteral("initClash")).size(), 1);
}

TEST_F(CoreConfigLoadingTest, FailureGivesFalse)
{
    CoreConfigLoader::instance().seams().generate = [](Subscription) -> QCoro::Task<QString> {
        // The co_return below makes this lambda a coroutine, so the exception appears when the
        // task is awaited.
        throw std::runtime_error("生成失败");
        co_return QString();
    };
    EXPECT_FALSE(load());
    EXPECT_EQ(readyMarks, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 确保内核就绪失败: 生成失败")));
}

}  // namespace
}  // namespace app::test
