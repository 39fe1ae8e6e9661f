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

// Opens real loopback sockets inside the test process and asks SocketOwner which process holds
// them, first for an established connection and then for a listening port. The test process is the
// true owner in both tests, and a spawned sleep stands for a live process that owns none of the
// sockets. The negative questions are put while the sockets are still open, so a refusal comes
// from the process id or the port asked for and not from a connection already gone.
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
    // The lookup takes the client's port first and the server's second. The server side sees the
    // client's local port as its peer port, so both ends must agree before the number is used
    // below.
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

// The controller port: whose listener takes a connection to 127.0.0.1:<port>.
TEST(SocketOwner, TheListenerOnALoopbackPortIsNamedByItsProcess)
{
    using Listener = SocketOwner::Listener;
    const qint64 self = QCoreApplication::applicationPid();
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted(5000));

    const struct {
        const char* name;
        QHostAddress address;
    } forms[] = {
        {"127.0.0.1", QHostAddress(QHostAddress::LocalHost)},
        {"every IPv4 address", QHostAddress(QHostAddress::AnyIPv4)},
        {"every address, IPv6 and IPv4", QHostAddress(QHostAddress::Any)},
    };
    // Each form gets its own server on a port chosen by the system, so no turn depends on the one
    // before.
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(form.address, 0));
        const quint16 port = server.serverPort();
        EXPECT_EQ(SocketOwner::loopbackListener(self, port), Listener::owned);
        EXPECT_EQ(SocketOwner::loopbackListener(other.processId(), port), Listener::foreign);
        // Process id 0 still gives foreign while something listens; none is kept for a port
        // without a listener, as after the close below.
        EXPECT_EQ(SocketOwner::loopbackListener(0, port), Listener::foreign);
        server.close();
        EXPECT_EQ(SocketOwner::loopbackListener(self, port), Listener::none);
    }

    // A listener on another loopback address takes no connection to 127.0.0.1; an open connection is
    // not a listener.
    QTcpServer elsewhere;
    // Not every system lets a program bind this second loopback address, so the check is left out
    // where listening fails.
    if (elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        EXPECT_EQ(SocketOwner::loopbackListener(self, elsewhere.serverPort()), Listener::none);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(2000));
    EXPECT_EQ(SocketOwner::loopbackListener(self, client.localPort()), Listener::none);
    other.kill();
    other.waitForFinished(5000);
}
