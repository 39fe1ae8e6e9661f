#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config_service.h"
#include "config/config.h"
#include "fakes/fake_http_server.h"
#include "module/module_runner.h"
#include "module/module_startup.h"
#include "panel/region_detector.h"
#include "shell/startup_state.h"
#include "ui/icon_font.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

namespace {

// Object storage that the test controls; no DNS resolvers.
void pointConfigAt(const QString& url, std::chrono::milliseconds fetchTimeout)
{
    Config::Settings settings = Config::defaultSettings();
    settings.sourceUrls = url;
    settings.dohResolvers = {};
    settings.fetchTimeout = fetchTimeout;
    Config::setSettings(settings);
}

// The position of each fragment in the log, in order; -1 when one is missing.
std::vector<int> positions(const QStringList& lines, const QStringList& fragments)
{
    std::vector<int> out;
    for (const QString& fragment : fragments) {
        int found = -1;
        for (int i = 0; i < lines.size() && found < 0; ++i) {
            if (lines[i].contains(fragment))
                found = i;
        }
        out.push_back(found);
    }
    return out;
}

class ModuleStartupTest : public test::AppTest {
protected:
    // The region probes of the start-up stay on this machine.
    void SetUp() override
    {
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
        RegionDetector::instance().setProbeUrls({nowhere + QStringLiteral("/cn")}, {nowhere + QStringLiteral("/intl")});
        ModuleStartup::allowRestartForTests();  // each test is the process's first start
    }
};

}  // namespace

TEST_F(ModuleStartupTest, StepsRunInOrderAndTheDefaultConfigurationServesWhenNoSourceAnswers)
{
    test::FakeHttpServer storage;
    storage.start();
    storage.setFallback([](const test::RecordedRequest&) { return test::FakeResponse::withStatus(503); });
    pointConfigAt(storage.url(QStringLiteral("/c.dat")).toString(), 2s);

    test::LogCapture log;
    QQmlApplicationEngine engine;
    test::awaitTask(ModuleStartup::run(&engine, {}), 20s);

    const QStringList order = {
        QStringLiteral("[Main] 🚀 应用启动开始"),
        QStringLiteral("[Main] ⏱️ Qt 绑定完成: "),
        QStringLiteral("[Main] 窗口初始化完成"),
        QStringLiteral("[Main] 开机自启服务初始化完成"),
        QStringLiteral("[LogService] 文件日志已禁用（配置关闭）"),
        QStringLiteral("[Main] ⏱️ 应用配置完成: "),
        QStringLiteral("[Main] ⏱️ Token 服务完成: "),
        QStringLiteral("[Main] ✅ 同步初始化完成: "),
        QStringLiteral("[Main] 🎉 runApp 开始"),
    };
    const std::vector<int> at = positions(log.lines(), order);
    for (int i = 0; i < order.size(); ++i) {
        ASSERT_GE(at[i], 0) << "missing: " << order[i].toStdString() << "\n" << log.joined().toStdString();
        if (i > 0)
            EXPECT_GT(at[i], at[i - 1]) << order[i].toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("[Main] 日志目录: ")));  // file logging is off in this build
    EXPECT_TRUE(log.contains(QStringLiteral("[TrayService] 🚀 托盘服务初始化开始, 平台: windows")));  // started, not awaited
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("[Main] ")) && line.contains(QStringLiteral("失败"))) << line.toStdString();
    EXPECT_TRUE(StartupState::instance().frameReleased());
    EXPECT_TRUE(StartupState::instance().uiReady());
    EXPECT_EQ(currentDeviceType(), DeviceType::desktop);
    EXPECT_EQ(enumText(DeviceType::desktop), QStringLiteral("DeviceType.desktop"));
    // The watchdog that fires later says nothing.
    test::spinFor(3200ms);
    EXPECT_FALSE(log.contains(QStringLiteral("启动超时")));
}

TEST_F(ModuleStartupTest, WatchdogReleasesTheFirstFrameWhenAStepHangs)
{
    test::FakeHttpServer storage;
    storage.start();
    storage.setFallback([](const test::RecordedRequest&) {
        test::FakeResponse hang;
        hang.hang = true;
        return hang;
    });
    pointConfigAt(storage.url(QStringLiteral("/c.dat")).toString(), 5s);

    test::LogCapture log;
    QQmlApplicationEngine engine;
    test::awaitTask(ModuleStartup::run(&engine, {}), 30s);
    EXPECT_EQ(log.count(QStringLiteral("[Main] ⚠️ 启动超时 (3s)，强制移除启动图")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("[Main] ✅ 同步初始化完成")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Main] 🎉 runApp 开始")));
    EXPECT_TRUE(StartupState::instance().frameReleased());
}

// The tray, the geodata, the region probes and the old protected store wait for the first frame when the
// runner offers that; the proxy's state and the clean-up of a left-over system proxy do not.
TEST_F(ModuleStartupTest, WorkThatNoPageNeedsAtOnceWaitsForTheFirstFrame)
{
    test::FakeHttpServer storage;
    storage.start();
    storage.setFallback([](const test::RecordedRequest&) { return test::FakeResponse::withStatus(503); });
    pointConfigAt(storage.url(QStringLiteral("/c.dat")).toString(), 2s);

    test::LogCapture log;
    QQmlApplicationEngine engine;
    int handedOver = 0;
    std::function<void()> waiting;
    ModuleStartup::Options options;
    options.afterFirstFrame = [&](std::function<void()> work) {
        ++handedOver;
        waiting = std::move(work);
    };
    test::awaitTask(ModuleStartup::run(&engine, options), 20s);
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[Main] 已清理残留系统代理")); }))
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[ProxyService] 🔄 状态已恢复")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Main] ✅ 同步初始化完成: ")));
    // (The geodata service says so only on its first start in a process.)
    const QStringList afterFrame = {
        QStringLiteral("[RegionDetector] 🌍 初始化地区检测服务..."),
        QStringLiteral("[TrayService] 🚀 托盘服务初始化开始, 平台: windows"),
    };
    EXPECT_FALSE(log.contains(QStringLiteral("[GeodataService] 🌍 初始化 Geodata 服务...")));
    for (const QString& line : afterFrame)
        EXPECT_FALSE(log.contains(line)) << line.toStdString();
    ASSERT_EQ(handedOver, 1);
    ASSERT_TRUE(waiting);

    // The frame is on the screen: the work starts, in its order.
    waiting();
    const std::vector<int> at = positions(log.lines(), afterFrame);
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_GE(at[i], 0) << "missing: " << afterFrame[int(i)].toStdString() << "\n" << log.joined().toStdString();
        if (i > 0)
            EXPECT_GT(at[i], at[i - 1]) << afterFrame[int(i)].toStdString();
    }
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("[Main] ")) && line.contains(QStringLiteral("失败"))) << line.toStdString();
}

// A font added once a window exists makes that window drop its fonts and lay out all its texts again
// before it draws. The icon font, which pages and the toast draw with, is in the font database before
// the root view's window is made.
TEST_F(ModuleStartupTest, TheRootViewAddsNoFontOnceItsWindowExists)
{
    QQmlApplicationEngine* engine = loadRootView();
    ASSERT_NE(engine, nullptr);
    ASSERT_FALSE(engine->rootObjects().isEmpty());
    ASSERT_NE(qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst()), nullptr);

    QSignalSpy fontsChanged(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    EXPECT_FALSE(IconFont::instance().family().isEmpty());  // what the first icon asks
    EXPECT_EQ(fontsChanged.count(), 0);
    delete engine;
}

TEST(ModuleStartupErrors, KeyEventNoiseIsDropped)
{
    EXPECT_TRUE(ModuleStartup::isIgnoredError(QStringLiteral("x KeyDownEvent is dispatched y")));
    EXPECT_TRUE(ModuleStartup::isIgnoredError(QStringLiteral("_pressedKeys.containsKey(...)")));
    EXPECT_FALSE(ModuleStartup::isIgnoredError(QStringLiteral("TypeError: null")));
}
