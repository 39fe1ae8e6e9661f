// Which process holds a loopback connection, asked of the system: the link uses it to take only the
// core that it started.

#include "common/test_support.h"
#include "platform/socket_owner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace app;

TEST(SocketOwner, TheClientEndBelongsToTheProcessThatOpenedIt)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(2000));
    ASSERT_TRUE(server.waitForNewConnection(2000));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->peerPort(), client.localPort());

    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_TRUE(SocketOwner::holdsLoopbackConnection(self, accepted->peerPort(), server.serverPort()));

    // Another process, the wrong ports, no process at all.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted(5000));
    EXPECT_FALSE(SocketOwner::holdsLoopbackConnection(other.processId(), accepted->peerPort(), server.serverPort()));
    other.kill();
    other.waitForFinished(5000);
    EXPECT_FALSE(SocketOwner::holdsLoopbackConnection(self, accepted->peerPort(), app::test::closedPort()));
    EXPECT_FALSE(SocketOwner::holdsLoopbackConnection(0, accepted->peerPort(), server.serverPort()));
    delete accepted;
}
