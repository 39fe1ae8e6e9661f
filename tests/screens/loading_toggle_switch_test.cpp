// The asynchronous switch: one action at a time, the value the action gives, and the owner's value.

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "screens/home/loading_toggle_switch.h"


#include <gtest/gtest.h>

#include <stdexcept>

namespace app::test {
namespace loading_toggle_switch_test {

// An action that waits until the test releases it, then gives `answer` (or throws).
struct HeldAction {
    // run() sleeps on Clock::instance() while release() advances this member, so the action stays
    // pending without any real hour passing.
    ManualClock clock;
    int runs = 0;
    bool answer = true;
    bool fail = false;

    // The start is counted before the first suspension, so runs also includes an action that is
    // never released. fail and answer are read only after the sleep, so a test may still set them
    // until it calls release().
    QCoro::Task<bool> run()
    {
        ++runs;
        co_await Clock::instance().sleep(std::chrono::hours(1));
        if (fail)
            throw std::runtime_error("refused");
        co_return answer;
    }
    // Must advance by at least the hour that run() sleeps, or the action would stay pending.
    void release() { clock.advance(std::chrono::hours(1)); }
};

class LoadingToggleSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        toggle.setAction([this] { return action.run(); });
        toggle.setOnTap([this](bool value) { taps << value; });
        toggle.setOnChanged([this](bool value) { changes << value; });
    }

    // Declared before the toggle and therefore destroyed after it, since the toggle's callback
    // calls into this object.
    HeldAction action;
    LoadingToggleSwitch toggle;
    QList<bool> taps;
    QList<bool> changes;
    LogCapture logs;
};

TEST_F(LoadingToggleSwitchTest, ASecondTapWhileBusyOnlyReachesTheTapCallback)
{
    toggle.tap();
    EXPECT_TRUE(toggle.busy());
    toggle.tap();
    EXPECT_EQ(action.runs, 1);
    // Both taps report false: the tap callback gets the value the switch still shows, which
    // doesn't move until the action has answered.
    EXPECT_EQ(taps, QList<bool>({false, false}));
    action.release();
    ASSERT_TRUE(waitUntil([&] { return !toggle.busy(); }));
    EXPECT_TRUE(toggle.value());
    EXPECT_EQ(changes, QList<bool>({true}));
}

TEST_F(LoadingToggleSwitchTest, AnActionThatGivesTheOldValueLeavesItInPlace)
{
    action.answer = false;
    int valueSignals = 0;
    QObject::connect(&toggle, &LoadingToggleSwitch::valueChanged, [&] { ++valueSignals; });
    toggle.tap();
    action.release();
    ASSERT_TRUE(waitUntil([&] { return !toggle.busy(); }));
    EXPECT_FALSE(toggle.value());
    EXPECT_EQ(valueSignals, 0);
    // The change callback reports the action's answer even when it equals the old value, whereas
    // the valueChanged signal stays silent.
    EXPECT_EQ(changes, QList<bool>({false}));
}

TEST_F(LoadingToggleSwitchTest, AnActionThatThrowsKeepsTheValueAndEndsTheSpinner)
{
    // Starting from true makes a kept value distinguishable from a fall back to the initial false.
    toggle.setValue(true);
    action.fail = true;
    toggle.tap();
    action.release();
    ASSERT_TRUE(waitUntil([&] { return !toggle.busy(); }));
    EXPECT_TRUE(toggle.value());
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(logs.lines().filter(QStringLiteral("refused")).isEmpty());
}

TEST_F(LoadingToggleSwitchTest, TheOwnersValueMovesTheSwitchWithoutTheAction)
{
    toggle.setValue(true);
    EXPECT_TRUE(toggle.value());
    EXPECT_EQ(action.runs, 0);
    EXPECT_FALSE(toggle.busy());
}

TEST(LoadingToggleSwitchLife, ASwitchDestroyedWhileItsActionRunsIsLeftAlone)
{
    HeldAction action;
    auto* toggle = new LoadingToggleSwitch();
    toggle->setAction([&action] { return action.run(); });
    toggle->tap();
    delete toggle;
    action.release();
    // The resumed action needs a turning event loop to end, and only then could its result reach
    // the deleted toggle. Getting through this wait is the real check; the run count merely
    // confirms that the action had started.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(action.runs, 1);
}

}  // namespace loading_toggle_switch_test
}  // namespace app::test
