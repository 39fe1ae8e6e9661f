// The order of turns at the proxy service's gate: operations one at a time; a launch of the core
// waits for an operation, or runs as its guest while the operation has its turn open for outside
// work; the operation goes on only after its guest, and the next operation waits for a guest that
// outlived the operation that let it in.

#include "common/test_support.h"
#include "proxy/one_shot.h"
#include "proxy/proxy_operation_gate.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace app::test {
namespace {

using namespace std::chrono_literals;

// What a participant does, step by step, as a line each: entered, guest or empty turn, left.
class GateTest : public AppTest {
protected:
    using Shot = std::shared_ptr<OneShot>;

    static Shot shot() { return std::make_shared<OneShot>(); }

    // An operation: enters, (optionally) opens its turn to guests until `outsideWorkDone`, closes the
    // window (waiting for its guest), then holds the turn until `release`. One that `fails` ends when
    // the outside work is done, its window and turn simply going.
    QCoro::Task<> operation(QString name, Shot outsideWorkDone, Shot release, bool fails = false)
    {
        const ProxyOperationGate::Turn turn = co_await gate.enter(name.toUtf8().constData());
        steps << (turn ? name + QStringLiteral(" entered") : name + QStringLiteral(" got no turn"));
        if (!turn)
            co_return;
        if (outsideWorkDone) {
            ProxyOperationGate::GuestWindow window = gate.openToGuests();
            co_await OneShot::wait(outsideWorkDone, -1ms);
            if (fails) {
                steps << name + QStringLiteral(" failed");
                co_return;
            }
            co_await window.close();
            steps << name + QStringLiteral(" back at the core");
        }
        co_await OneShot::wait(release, -1ms);
        steps << name + QStringLiteral(" left");
    }

    // A launch: enters or joins, holds its turn until `release`.
    QCoro::Task<> launch(QString name, Shot release)
    {
        const ProxyOperationGate::Turn turn = co_await gate.enterOrJoin(name.toUtf8().constData());
        if (!turn) {
            steps << name + QStringLiteral(" got no turn");
            co_return;
        }
        steps << name + (turn.isGuest() ? QStringLiteral(" joined as a guest") : QStringLiteral(" entered"));
        co_await OneShot::wait(release, -1ms);
        steps << name + QStringLiteral(" left");
    }

    bool reached(const QString& step) { return waitUntil([&] { return steps.contains(step); }, 5s); }

    ProxyOperationGate gate;
    QStringList steps;
};

// A launch that arrives while the connect touches the core waits for it; one that arrives while the
// connect waits for the panel runs inside its turn, and the connect resumes only after it.
TEST_F(GateTest, ALaunchWaitsForTheCoreWorkAndJoinsTheOutsideWork)
{
    const Shot panelAnswered = shot(), connectDone = shot(), launchDone = shot();
    QCoro::Task<> connect = operation(QStringLiteral("connect"), panelAnswered, connectDone);
    ASSERT_TRUE(reached(QStringLiteral("connect entered")));
    QCoro::Task<> preProxy = launch(QStringLiteral("pre-proxy"), launchDone);
    ASSERT_TRUE(reached(QStringLiteral("pre-proxy joined as a guest")));

    panelAnswered->finish();  // the connect would look at the core now, but its guest still runs
    spinFor(50ms);
    EXPECT_FALSE(steps.contains(QStringLiteral("connect back at the core")));
    launchDone->finish();
    ASSERT_TRUE(reached(QStringLiteral("connect back at the core")));
    connectDone->finish();
    awaitTask(std::move(connect));
    awaitTask(std::move(preProxy));
    EXPECT_EQ(steps, (QStringList{QStringLiteral("connect entered"), QStringLiteral("pre-proxy joined as a guest"),
                                  QStringLiteral("pre-proxy left"), QStringLiteral("connect back at the core"),
                                  QStringLiteral("connect left")}));
    EXPECT_FALSE(gate.busy());

    // Without a window the launch waits for the whole operation, and a second launch for the first.
    steps.clear();
    const Shot loadDone = shot(), first = shot(), second = shot();
    QCoro::Task<> load = operation(QStringLiteral("load"), nullptr, loadDone);
    QCoro::Task<> launchA = launch(QStringLiteral("A"), first);
    QCoro::Task<> launchB = launch(QStringLiteral("B"), second);
    spinFor(50ms);
    EXPECT_EQ(steps, QStringList{QStringLiteral("load entered")});
    EXPECT_EQ(gate.current(), QStringLiteral("load"));
    loadDone->finish();
    ASSERT_TRUE(reached(QStringLiteral("A entered")));
    spinFor(50ms);
    EXPECT_FALSE(steps.contains(QStringLiteral("B entered")));
    first->finish();
    ASSERT_TRUE(reached(QStringLiteral("B entered")));
    second->finish();
    awaitTask(std::move(load));
    awaitTask(std::move(launchA));
    awaitTask(std::move(launchB));
}

// An operation that fails while its guest runs leaves the gate; the next operation still waits for
// the guest. A window opened by a caller without a turn lets nobody in as a guest.
TEST_F(GateTest, TheNextOperationWaitsForAGuestThatOutlivedItsHost)
{
    const Shot panelAnswered = shot(), launchDone = shot(), disconnectDone = shot();
    QCoro::Task<> connect = operation(QStringLiteral("connect"), panelAnswered, shot(), true);
    QCoro::Task<> preProxy = launch(QStringLiteral("pre-proxy"), launchDone);
    ASSERT_TRUE(reached(QStringLiteral("pre-proxy joined as a guest")));
    panelAnswered->finish();
    awaitTask(std::move(connect));  // it ended while its guest runs
    EXPECT_TRUE(gate.busy());
    EXPECT_EQ(gate.current(), QStringLiteral("pre-proxy"));

    QCoro::Task<> disconnect = operation(QStringLiteral("disconnect"), nullptr, disconnectDone);
    spinFor(50ms);
    EXPECT_FALSE(steps.contains(QStringLiteral("disconnect entered")));
    launchDone->finish();
    ASSERT_TRUE(reached(QStringLiteral("disconnect entered")));
    disconnectDone->finish();
    awaitTask(std::move(disconnect));
    awaitTask(std::move(preProxy));

    steps.clear();
    {
        ProxyOperationGate::GuestWindow inert = gate.openToGuests();
        const Shot done = shot();
        QCoro::Task<> alone = launch(QStringLiteral("alone"), done);
        EXPECT_EQ(steps, QStringList{QStringLiteral("alone entered")});
        done->finish();
        awaitTask(std::move(alone));
    }
    EXPECT_FALSE(gate.busy());
}

// A reset opens the gate: the callers still waiting get empty turns and run nothing, and the turns
// given before it release nothing of the new state.
TEST_F(GateTest, AResetGivesTheWaitersEmptyTurns)
{
    const Shot heldDone = shot();
    QCoro::Task<> held = operation(QStringLiteral("held"), nullptr, heldDone);
    QCoro::Task<> waitingOperation = operation(QStringLiteral("waiting"), nullptr, shot());
    QCoro::Task<> waitingLaunch = launch(QStringLiteral("launch"), shot());
    gate.reset();
    awaitTask(std::move(waitingOperation));
    awaitTask(std::move(waitingLaunch));
    EXPECT_TRUE(steps.contains(QStringLiteral("waiting got no turn")));
    EXPECT_TRUE(steps.contains(QStringLiteral("launch got no turn")));

    const Shot freshDone = shot();
    QCoro::Task<> fresh = operation(QStringLiteral("fresh"), nullptr, freshDone);
    ASSERT_TRUE(reached(QStringLiteral("fresh entered")));
    heldDone->finish();  // the old turn goes: the fresh operation keeps the gate
    awaitTask(std::move(held));
    EXPECT_TRUE(gate.busy());
    EXPECT_EQ(gate.current(), QStringLiteral("fresh"));
    freshDone->finish();
    awaitTask(std::move(fresh));
    EXPECT_FALSE(gate.busy());
}

}  // namespace
}  // namespace app::test
