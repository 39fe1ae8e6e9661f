// The main window's shape, hiding to the tray, the wake-up from outside and the one clean-up at exit.

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "shell/window/window_control_hooks.h"
#include "ui/window_controls.h"
#include "shell/window/window_ext_channel.h"
#include "shell/window/window_service.h"
#include "shell/window/window_service_scope.h"
#include "shell/tray/tray_service.h"
#include "tray_test_support.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace app;
using namespace std::chrono_literals;

namespace {

// Records every window operation in order; can be told to fail.
class FakeWindowHost final : public WindowHost {
public:
    // One entry for each operation, with the argument after a colon; a bool appears as 0 or 1, so
    // hiding the taskbar button reads "setSkipTaskbar:1".
    QStringList calls;
    // failReady breaks only waitUntilReadyToShow, while failAll breaks every operation that goes
    // through record().
    bool failReady = false;
    bool failAll = false;
    // Tests set these two by hand; minimize(), maximize() and their opposites only record the call
    // and leave them unchanged.
    bool minimized = false;
    bool maximized = false;
    WindowOptions appliedOptions;

    // The call is noted before the throw, so a failed operation still appears in calls.
    void record(const QString& call)
    {
        calls << call;
        if (failAll)
            throw std::runtime_error("plugin gone");
    }
    void ensureInitialized() override { record(QStringLiteral("ensureInitialized")); }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options) override
    {
        record(QStringLiteral("waitUntilReadyToShow"));
        if (failReady)
            throw std::runtime_error("no window");
        // Reached only when neither failure flag is set, so after a failure the options keep their
        // defaults.
        appliedOptions = options;
        // This makes the function a coroutine, so the exceptions above are kept in the task and
        // come out where it is awaited, not at the call.
        co_return;
    }
    void setResizable(bool r) override { record(QStringLiteral("setResizable:%1").arg(r)); }
    void setTitle(const QString& t) override { record(QStringLiteral("setTitle:") + t); }
    void setPreventClose(bool p) override { record(QStringLiteral("setPreventClose:%1").arg(p)); }
    void show() override { record(QStringLiteral("show")); }
    void hide() override { record(QStringLiteral("hide")); }
    void focus() override { record(QStringLiteral("focus")); }
    void setSkipTaskbar(bool s) override { record(QStringLiteral("setSkipTaskbar:%1").arg(s)); }
    // The two queries bypass record(): they leave no entry in calls and do not fail under failAll.
    bool isMinimized() const override { return minimized; }
    void restore() override { record(QStringLiteral("restore")); }
    void minimize() override { record(QStringLiteral("minimize")); }
    bool isMaximized() const override { return maximized; }
    void maximize() override { record(QStringLiteral("maximize")); }
    void unmaximize() override { record(QStringLiteral("unmaximize")); }
    void startDragging() override { record(QStringLiteral("startDragging")); }
};

// The window and tray services are singletons that work on whatever host they were last given. The
// fixture lends them its fakes as plain pointers and keeps ownership, so the hosts must be taken
// back before the fixture is destroyed.
class WindowServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Otherwise a window initialised by an earlier test would make initWindow() skip its work.
        WindowService::instance().resetForTest();
        WindowService::instance().setHost(&host);
        TrayService::instance().setHost(&tray);
        WindowControls::setHooks(windowControlHooks());  // as the module start-up does
    }
    void TearDown() override
    {
        // The fakes are members and die after TearDown; clearing the hosts here leaves no
        // singleton pointing at a destroyed object.
        TrayService::instance().setHost(nullptr);
        WindowService::instance().setHost(nullptr);
    }

    FakeWindowHost host;
    test::FakeTrayHost tray;
    test::LogCapture logs;
};

// A stand-in for the proxy side of the clean-up.
struct FakeCleanup {
    // The list belongs to the test, which may add entries of its own, such as "exit", so that a
    // single list shows the order across the whole shutdown. It must outlive the clean-up.
    QStringList* order;
    bool proxyFails = false;
    bool stopFails = false;
    // Holds the stop back for five seconds of Clock time, which a test with a manual clock passes
    // without really waiting.
    bool stopHangs = false;
    std::shared_ptr<bool> stopFinished = std::make_shared<bool>(false);
    // Runs while the system proxy is being switched off, i.e. while the clean-up is under way.
    std::function<void()> whileProxyOff;

    // The actions capture this, so the object must neither move nor die while a scope can still
    // run them. In return the flags and whileProxyOff are read only when a step runs, so a test
    // may set them after the scope has been built.
    ExitCleanup actions()
    {
        ExitCleanup c;
        c.disableSystemProxy = [this]() -> QCoro::Task<> {
            *order << QStringLiteral("proxyOff");
            if (whileProxyOff)
                whileProxyOff();
            if (proxyFails)
                throw std::runtime_error("reg failed");
            // Needed to make the lambda a coroutine, as nothing else in its body does.
            co_return;
        };
        c.stopCore = [this]() -> QCoro::Task<> {
            *order << QStringLiteral("coreStop");
            // The copy lives in the coroutine's frame and keeps the flag alive across the wait
            // below.
            auto finished = stopFinished;
            if (stopHangs)
                co_await Clock::instance().sleep(5s);
            if (stopFails)
                throw std::runtime_error("core refused");
            *finished = true;
        };
        return c;
    }
};

}  // namespace

TEST_F(WindowServiceTest, InitShapesTheWindowOnceAndShowsIt)
{
    test::awaitTask(WindowService::instance().initWindow());
    EXPECT_TRUE(WindowService::instance().initialised());
    // The exact order matters: size lock, title and close interception are all in place before the
    // window is shown.
    EXPECT_EQ(host.calls, QStringList({"ensureInitialized", "waitUntilReadyToShow", "setResizable:0",
                                       "setTitle:Larkvale加速", "setPreventClose:1", "show", "focus"}));
    // Size, minimum and maximum are the same, which pins the window to 400 by 700.
    EXPECT_EQ(host.appliedOptions.size, QSize(400, 700));
    EXPECT_EQ(host.appliedOptions.minimumSize, QSize(400, 700));
    EXPECT_EQ(host.appliedOptions.maximumSize, QSize(400, 700));
    EXPECT_TRUE(host.appliedOptions.center);
    EXPECT_TRUE(host.appliedOptions.hiddenTitleBar);
    EXPECT_FALSE(host.appliedOptions.skipTaskbar);
    EXPECT_EQ(host.appliedOptions.backgroundColor.alpha(), 0);
    EXPECT_TRUE(logs.contains("[WindowService] 窗口初始化成功"));

    // A second call must stop before touching the host; even ensureInitialized would show up here.
    host.calls.clear();
    test::awaitTask(WindowService::instance().initWindow());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(logs.contains("[WindowService] 已初始化，跳过"));
}

TEST_F(WindowServiceTest, AFailingWindowIsShownAnywayAndInitNeverThrows)
{
    host.failReady = true;
    test::awaitTask(WindowService::instance().initWindow());
    // The failed attempt does not count as initialised, so a later call tries again instead of
    // skipping. The steps below rely on that.
    EXPECT_FALSE(WindowService::instance().initialised());
    EXPECT_TRUE(logs.contains("[WindowService] 窗口初始化异常: no window"));
    EXPECT_EQ(host.calls.last(), QStringLiteral("show"));

    host.failAll = true;  // the fallback show fails too
    EXPECT_NO_THROW(test::awaitTask(WindowService::instance().initWindow()));

    // With no host at all there is nothing to show, and init must still end quietly.
    WindowService::instance().setHost(nullptr);
    EXPECT_NO_THROW(test::awaitTask(WindowService::instance().initWindow()));
}

TEST_F(WindowServiceTest, ShowAndHideToTrayInOrder)
{
    test::awaitTask(WindowService::instance().showWindow());
    // The last step undoes the setSkipTaskbar:1 that hideToTray() leaves behind; without it a
    // restored window would have no taskbar button.
    EXPECT_EQ(host.calls, QStringList({"show", "focus", "setSkipTaskbar:0"}));
    host.calls.clear();
    test::awaitTask(WindowService::instance().hideToTray());
    EXPECT_EQ(host.calls, QStringList({"hide", "setSkipTaskbar:1"}));
}

// Where the desktop shows no tray icon, a hidden window could not be brought back: closing (the
// window's own close request or the title bar's ×) minimises it instead, and nothing is cleaned up.
TEST_F(WindowServiceTest, WithoutATrayClosingMinimisesTheWindow)
{
    QStringList order;
    FakeCleanup cleanup{&order};
    WindowServiceScope scope(cleanup.actions());
    // From here until detach() the scope reacts to the host's signals and to the channel, so
    // closeRequested reaches it only in between.
    scope.attach();
    tray.available = false;

    emit host.closeRequested();
    // The reaction to the signal may need the event loop, hence the wait; the title bar's action
    // further down is checked at once.
    ASSERT_TRUE(test::waitUntil([&] { return !host.calls.isEmpty(); }, 2s));
    EXPECT_EQ(host.calls, QStringList({"minimize"}));
    host.calls.clear();
    WindowControls::instance().titleBarClose();
    EXPECT_EQ(host.calls, QStringList({"minimize"}));
    EXPECT_TRUE(logs.contains("[WindowService] 没有系统托盘，窗口最小化"));

    // No tray at all (it could not be made): the same.
    host.calls.clear();
    TrayService::instance().setHost(nullptr);
    WindowControls::instance().titleBarClose();
    EXPECT_EQ(host.calls, QStringList({"minimize"}));
    EXPECT_TRUE(order.isEmpty());  // the client keeps running, visibly

    // With a tray the window hides to it.
    host.calls.clear();
    tray.available = true;
    TrayService::instance().setHost(&tray);
    emit host.closeRequested();
    // Waits for both calls, since stopping at the first could see "hide" without the taskbar step.
    ASSERT_TRUE(test::waitUntil([&] { return host.calls.size() >= 2; }, 2s));
    EXPECT_EQ(host.calls, QStringList({"hide", "setSkipTaskbar:1"}));
    scope.detach();
}

TEST_F(WindowServiceTest, ScopeHidesOnCloseAndRestoresTheTaskbarButton)
{
    QStringList order;
    FakeCleanup cleanup{&order};
    WindowServiceScope scope(cleanup.actions());
    scope.attach();
    EXPECT_TRUE(logs.contains("[WindowService] Registered system shutdown/exit listener"));

    emit host.closeRequested();
    ASSERT_TRUE(test::waitUntil([&] { return host.calls.size() >= 2; }, 2s));
    EXPECT_EQ(host.calls, QStringList({"hide", "setSkipTaskbar:1"}));
    EXPECT_TRUE(order.isEmpty());  // closing never cleans up or ends anything

    host.calls.clear();
    // A wake-up from outside goes through the full showWindow() sequence of three calls, whereas
    // focus and activation below only bring the taskbar button back.
    WindowExtChannel::instance().handleMethodCall(QStringLiteral("windowWokenUp"));
    EXPECT_TRUE(logs.contains("[WindowService] Window woken up by external process"));
    ASSERT_TRUE(test::waitUntil([&] { return host.calls.size() >= 3; }, 2s));
    EXPECT_EQ(host.calls, QStringList({"show", "focus", "setSkipTaskbar:0"}));

    host.calls.clear();
    emit host.focused();
    // The spin gives deferred work time to run, so an unwanted extra call would appear in the
    // list.
    test::spinFor(10ms);
    EXPECT_EQ(host.calls, QStringList({"setSkipTaskbar:0"}));
    EXPECT_TRUE(logs.contains("[WindowService] Window focused, taskbar icon restored"));

    host.calls.clear();
    WindowExtChannel::instance().handleMethodCall(QStringLiteral("windowActivated"));
    EXPECT_EQ(host.calls, QStringList({"setSkipTaskbar:0"}));
    EXPECT_TRUE(logs.contains("[WindowService] Window activated"));

    host.calls.clear();
    // None of these names may touch the window or start the clean-up, "shouldTerminate" included.
    for (const char* ignored : {"taskbarCreated", "shouldTerminate", "somethingElse"})
        WindowExtChannel::instance().handleMethodCall(QString::fromLatin1(ignored));
    test::spinFor(10ms);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(order.isEmpty());

    // After detaching, neither the signal nor the channel may reach the scope. The spin is what
    // gives a leftover connection the chance to show itself.
    scope.detach();
    emit host.closeRequested();
    WindowExtChannel::instance().handleMethodCall(QStringLiteral("windowWokenUp"));
    test::spinFor(10ms);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(WindowServiceTest, CleanupRunsOnceForDetachedStateAndDetachCallback)
{
    QStringList order;
    FakeCleanup cleanup{&order};
    WindowServiceScope scope(cleanup.actions());
    // Two triggers arrive back to back. The first starts the clean-up, the second finds it claimed
    // and logs one skip, so each step appears once in order.
    scope.handleLifecycleState(QStringLiteral("detached"));
    scope.handleDetach();
    ASSERT_TRUE(test::waitUntil([&] { return logs.contains("[WindowService] Core shutdown"); }, 2s));
    EXPECT_EQ(order, QStringList({"proxyOff", "coreStop"}));
    EXPECT_EQ(logs.count("[WindowService] Already cleaning up, skip"), 1);
    EXPECT_TRUE(logs.contains("[WindowService] App lifecycle changed: detached"));
    EXPECT_TRUE(logs.contains("[WindowService] Detected detached state, cleaning up..."));
    EXPECT_TRUE(logs.contains("[WindowService] Received onDetach event, cleaning up..."));
    EXPECT_TRUE(logs.contains("[WindowService] System proxy disabled"));

    // Any other state only logs.
    order.clear();
    scope.handleLifecycleState(QStringLiteral("ApplicationActive"));
    EXPECT_TRUE(logs.contains("[WindowService] App lifecycle changed: ApplicationActive"));
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(WindowServiceTest, ExitRequestSwitchesTheProxyOffBeforeLettingTheExitGoOn)
{
    QStringList order;
    FakeCleanup cleanup{&order};
    WindowServiceScope scope(cleanup.actions());
    // The awaited value is the answer to the exit request, and it comes only after both clean-up
    // steps, as the order list and stopFinished show.
    const bool goOn = test::awaitTask(scope.handleExitRequest());
    EXPECT_TRUE(goOn);
    EXPECT_EQ(order, QStringList({"proxyOff", "coreStop"}));
    EXPECT_TRUE(*cleanup.stopFinished);
    EXPECT_TRUE(logs.contains("[WindowService] Received exit request, cleaning up..."));
    // lines() gives whole lines, so indexOf finds only exact matches, while logs.contains() also
    // accepts part of a line. That is why the bare word "timeout" below rules out the timeout
    // message.
    const QStringList lines = logs.lines();
    EXPECT_LT(lines.indexOf("[WindowService] System proxy disabled"), lines.indexOf("[WindowService] Core shutdown"));
    EXPECT_FALSE(logs.contains("timeout"));
}

TEST_F(WindowServiceTest, ACoreThatDoesNotStopInTimeDoesNotHoldTheExit)
{
    // Made before the exit request, so that the stop's sleep and the time limit both run on the
    // manual clock.
    test::ManualClock clock;
    QStringList order;
    FakeCleanup cleanup{&order};
    cleanup.stopHangs = true;
    WindowServiceScope scope(cleanup.actions());
    bool done = false;
    // The pointers are parameters and not captures: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement, with
    // the coroutine still suspended.
    [](WindowServiceScope* s, bool* d) -> QCoro::Task<> {
        co_await s->handleExitRequest();
        *d = true;
    }(&scope, &done);
    // Lets the coroutine reach its waits before time moves.
    test::spinFor(5ms);
    // The limit is exactly 1000 ms: at 999 the exit is still held, and one more millisecond lets
    // it go.
    clock.advance(999ms);
    test::spinFor(5ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 2s));
    const QStringList lines = logs.lines();
    const auto timeoutAt = lines.indexOf("[WindowService] Core shutdown timeout, skip");
    ASSERT_GE(timeoutAt, 0);
    EXPECT_EQ(lines.value(timeoutAt + 1), QStringLiteral("[WindowService] Core shutdown"));
    // At 1000 ms the stop is still asleep in its 5000 ms wait; the exit has gone on without it.
    EXPECT_FALSE(*cleanup.stopFinished);

    // The stop goes on by itself and finishes later without another log line.
    clock.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return *cleanup.stopFinished; }, 2s));
    // count() matches parts of lines, so the timeout line and the plain one both count. A third
    // would mean that the late finish had logged again.
    EXPECT_EQ(logs.count("[WindowService] Core shutdown"), 2);  // "timeout, skip" and the plain line
}

TEST_F(WindowServiceTest, CleanupFailuresAreLoggedAndNeverThrown)
{
    {
        // Each half builds its own scope, because one that has cleaned up would not run the steps
        // again.
        QStringList order;
        FakeCleanup cleanup{&order};
        cleanup.proxyFails = true;
        WindowServiceScope scope(cleanup.actions());
        EXPECT_NO_THROW(test::awaitTask(scope.cleanup()));
        EXPECT_EQ(order, QStringList({"proxyOff"}));  // the core step is skipped
        EXPECT_TRUE(logs.contains("[WindowService] Cleanup failed: reg failed"));
        EXPECT_FALSE(logs.contains("[WindowService] System proxy disabled"));
    }
    // Cleared so that lines from the first half cannot satisfy the checks of the second.
    logs.clear();
    {
        QStringList order;
        FakeCleanup cleanup{&order};
        cleanup.stopFails = true;
        WindowServiceScope scope(cleanup.actions());
        EXPECT_NO_THROW(test::awaitTask(scope.cleanup()));
        // A failing core stop has its own message, unlike a proxy failure, which ends the whole
        // clean-up with "Cleanup failed".
        EXPECT_TRUE(logs.contains("[WindowService] Core shutdown failed: core refused"));
        // Compared against whole lines on purpose: "Core shutdown failed: core refused" contains
        // the shorter text, so logs.contains() would find it and the check would fail.
        EXPECT_FALSE(logs.lines().contains("[WindowService] Core shutdown"));
    }
}

TEST_F(WindowServiceTest, AQuitOfTheApplicationWaitsForTheCleanup)
{
    QStringList order;
    FakeCleanup cleanup{&order};
    WindowServiceScope scope(cleanup.actions());
    int exits = 0;
    // Stands in for the real exit, which would end the test process, and puts "exit" in the same
    // list as the clean-up steps so their order can be compared.
    scope.setExitFunction([&] {
        order << QStringLiteral("exit");
        ++exits;
    });
    scope.attach();
    // A second request while the clean-up runs. (One after it would end the application's event loop
    // for good, as it should.)
    cleanup.whileProxyOff = [] {
        QEvent again(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &again);
    };
    QEvent quit(QEvent::Quit);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    ASSERT_TRUE(test::waitUntil([&] { return exits > 0; }, 2s));
    // Leaves time for a second exit to happen, which the count below would reveal.
    test::spinFor(10ms);
    EXPECT_EQ(order, QStringList({"proxyOff", "coreStop", "exit"}));
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(host.calls.contains("setPreventClose:0"));  // the window may close now
    scope.detach();
}

TEST_F(WindowServiceTest, TitleBarButtonsLogAndDriveTheWindow)
{
    // No scope is attached here: the buttons reach the window through the hooks set in SetUp
    // alone.
    WindowControls::instance().titleBarMinimize();
    WindowControls::instance().titleBarClose();
    EXPECT_EQ(host.calls, QStringList({"minimize", "hide", "setSkipTaskbar:1"}));
    EXPECT_TRUE(logs.contains("[WindowsTitleBar] 最小化按钮点击"));
    EXPECT_TRUE(logs.contains("[WindowsTitleBar] 关闭按钮点击"));

    host.calls.clear();
    WindowControls::instance().toggleMaximize();
    // The toggle asks the host for its present state, and the fake does not change it by itself,
    // so the test has to play the maximised window.
    host.maximized = true;
    WindowControls::instance().toggleMaximize();
    WindowControls::instance().startDragging();
    EXPECT_EQ(host.calls, QStringList({"maximize", "unmaximize", "startDragging"}));

    host.failAll = true;  // a failing window operation ends only that action
    EXPECT_NO_THROW(WindowControls::instance().hideToTray());
}

TEST(CaptionButtonColours, FollowHoverThemeAndKind)
{
    struct Case {
        bool hovering, dark, close;
        QRgb background, icon;
    };
    // Colours are alpha, red, green, blue. Without hovering only the theme matters and the
    // background is fully transparent. A hovered close button looks the same in both themes, while
    // the other buttons get a faint tint: 0x0D is 13 of 255, about 5% black, and 0x1A is 26, about
    // 10% white.
    const Case cases[] = {
        {false, false, false, 0x00000000, 0x99000000},
        {false, true, false, 0x00000000, 0xCCFFFFFF},
        {false, false, true, 0x00000000, 0x99000000},
        {false, true, true, 0x00000000, 0xCCFFFFFF},
        {true, false, false, 0x0D000000, 0xDD000000},
        {true, true, false, 0x1AFFFFFF, 0xFFFFFFFF},
        {true, false, true, 0xFFE81123, 0xFFFFFFFF},
        {true, true, true, 0xFFE81123, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Names the failing row by its three flags run together: "truefalsetrue" is a hovered
        // close button in the light theme.
        SCOPED_TRACE(testing::Message() << c.hovering << c.dark << c.close);
        // rgba() keeps the alpha channel; rgb() would report every colour as opaque and hide the
        // difference between these rows.
        EXPECT_EQ(WindowControls::captionBackground(c.hovering, c.dark, c.close).rgba(), c.background);
        EXPECT_EQ(WindowControls::captionIcon(c.hovering, c.dark, c.close).rgba(), c.icon);
    }
}
