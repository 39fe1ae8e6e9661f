// The single-instance socket against idle and silent peers: a connection that sends no line in time
// is closed, only a few may wait at once, and a wake-up still gets through.

#include "common/test_support.h"
#include "single_instance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using host::SingleInstance;
using app::test::waitUntil;

namespace {

bool connected(const QLocalSocket& socket)
{
    return socket.state() == QLocalSocket::ConnectedState;
}

}  // namespace

TEST(HostSingleInstanceSocket, IdleConnectionsAreClosedAndFewMayWait)
{
    QTemporaryDir folder;
    SingleInstance instance(folder.path());
    instance.setIdleTimeout(std::chrono::milliseconds(300));
    ASSERT_EQ(instance.claim(), SingleInstance::Role::first);
    QSignalSpy woken(&instance, &SingleInstance::wokenUp);

    // Many peers connect and say nothing (one sends half a line): at most kMaxWaiting are held, the
    // oldest make room for the newest.
    constexpr int kPeers = 12;
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < kPeers; ++i) {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(instance.serverName());
        ASSERT_TRUE(peer->waitForConnected(2000)) << i;
        if (i == kPeers - 1)
            peer->write("windowWo");
        peers.push_back(std::move(peer));
    }
    ASSERT_TRUE(waitUntil([&] {
        int open = 0;
        for (const auto& peer : peers)
            open += connected(*peer) ? 1 : 0;
        return open <= SingleInstance::kMaxWaiting;
    })) << instance.waitingCount();
    EXPECT_LE(instance.waitingCount(), SingleInstance::kMaxWaiting);
    // The newest are the ones that wait; then the idle time closes them too.
    EXPECT_TRUE(connected(*peers.back()));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& peer : peers) {
            if (connected(*peer))
                return false;
        }
        return true;
    }));
    EXPECT_EQ(instance.waitingCount(), 0);
    EXPECT_EQ(woken.count(), 0);

    // A later start that says its line is still heard, while silent peers wait beside it.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 2; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(instance.serverName());
        ASSERT_TRUE(silent.back()->waitForConnected(2000));
    }
    QLocalSocket later;
    later.connectToServer(instance.serverName());
    ASSERT_TRUE(later.waitForConnected(2000));
    later.write(QByteArray(SingleInstance::kWakeUp) + '\n');
    ASSERT_TRUE(waitUntil([&] { return woken.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !connected(later); }));
}
