// The window host on a real (offscreen) Qt Quick window.

#include "common/test_support.h"
#include "shell/window/window_host.h"
#include "shell/window/window_service.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

// The test starts the wait before any window exists, so it covers both halves: staying suspended,
// then finishing.
TEST(QtWindowHost, WaitsForTheWindowThenGivesItItsFixedShape)
{
    QtWindowHost host;
    bool ready = false;
    // The two pointers are parameters rather than captures because the coroutine suspends and
    // outlives this temporary lambda; parameters are copied into the coroutine frame, while
    // captures would go with the closure.
    [](QtWindowHost* h, bool* done) -> QCoro::Task<> {
        co_await h->waitUntilReadyToShow(WindowService::windowOptions());
        *done = true;
    }(&host, &ready);
    test::spinFor(20ms);
    EXPECT_FALSE(ready);  // no window yet

    QQuickWindow window;
    window.resize(800, 600);
    // Attaching is what lets the waiting coroutine go on. The 800 x 600 window must then end at
    // 400 x 700 with equal minimum and maximum, which leaves no other size to take.
    host.attach(&window);
    ASSERT_TRUE(test::waitUntil([&] { return ready; }, 2s));
    EXPECT_EQ(window.size(), QSize(400, 700));
    EXPECT_EQ(window.minimumSize(), QSize(400, 700));
    EXPECT_EQ(window.maximumSize(), QSize(400, 700));
    EXPECT_TRUE(window.flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.flags().testFlag(Qt::Tool));
    EXPECT_EQ(window.title(), QStringLiteral("Larkvale加速"));
    EXPECT_EQ(window.color().alpha(), 0);
}

TEST(QtWindowHost, ACloseRequestBecomesAnEventWhilePreventCloseIsOn)
{
    QQuickWindow window;
    QtWindowHost host;
    host.attach(&window);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closes(&host, &WindowHost::closeRequested);

    host.setPreventClose(true);
    // close() returns false when the window refuses the close event, so the refusal, one signal
    // and a window still visible belong together.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(window.isVisible());

    host.hide();
    host.setSkipTaskbar(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.flags().testFlag(Qt::Tool));
    host.show();
    host.setSkipTaskbar(false);
    EXPECT_TRUE(window.isVisible());  // changing the flags keeps it shown
    EXPECT_FALSE(window.flags().testFlag(Qt::Tool));

    host.setPreventClose(false);
    EXPECT_TRUE(window.close());
    // The count is still the 1 from the refused attempt: an accepted close adds no signal.
    EXPECT_EQ(closes.count(), 1);
}

TEST(QtWindowHost, WithoutAWindowEveryOperationFails)
{
    QtWindowHost host;
    EXPECT_THROW(host.show(), std::exception);
    EXPECT_THROW(host.setSkipTaskbar(true), std::exception);
    EXPECT_THROW(host.startDragging(), std::exception);
}
