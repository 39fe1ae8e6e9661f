#include "platform/socket_owner.h"

#include "platform/socket_owner_win.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#if defined(Q_OS_LINUX)
#include <dirent.h>
#include <unistd.h>
#endif

namespace app {

#if defined(Q_OS_LINUX)

namespace {

// The rows of one of the kernel's TCP tables ("/proc/net/tcp" or "/proc/net/tcp6"), each split in its
// fields: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...".
QList<QList<QByteArray>> tableRows(const QString& tablePath)
{
    QList<QList<QByteArray>> rows;
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly))
        return rows;
    // The kernel gives these files no size: read to the end. The first line is the heading.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() >= 10)
            rows.append(std::move(fields));
    }
    return rows;
}

// The port of an "address:port" field (hexadecimal), or -1.
int portOf(const QByteArray& field)
{
    bool ok = false;
    const uint port = field.mid(field.lastIndexOf(':') + 1).toUInt(&ok, 16);
    return ok ? static_cast<int>(port) : -1;
}

QByteArray addressOf(const QByteArray& field)
{
    return field.left(field.lastIndexOf(':')).toUpper();
}

// The socket inodes of the connections in one table whose local port is `clientPort` and whose
// remote port is `serverPort`.
QSet<QByteArray> connectionInodes(const QString& tablePath, quint16 clientPort, quint16 serverPort)
{
    QSet<QByteArray> inodes;
    for (const QList<QByteArray>& fields : tableRows(tablePath)) {
        if (portOf(fields.at(1)) == clientPort && portOf(fields.at(2)) == serverPort && fields.at(9) != "0")
            inodes.insert(fields.at(9));
    }
    return inodes;
}

// The socket inodes of the listeners in one table (state 0A) on `port` that take connections to
// 127.0.0.1: bound to it, to every IPv4 address, to every IPv6 address or to 127.0.0.1 mapped into
// IPv6. The addresses are the kernel's words in host order (little-endian here).
QList<QByteArray> listenerInodes(const QString& tablePath, quint16 port)
{
    static const QList<QByteArray> loopbackForms = {
        "0100007F",                          // 127.0.0.1
        "00000000",                          // 0.0.0.0
        "00000000000000000000000000000000",  // ::
        "0000000000000000FFFF00000100007F",  // ::ffff:127.0.0.1
        "0000000000000000FFFF000000000000",  // ::ffff:0.0.0.0
    };
    QList<QByteArray> inodes;
    for (const QList<QByteArray>& fields : tableRows(tablePath)) {
        if (fields.at(3) == "0A" && portOf(fields.at(1)) == port && loopbackForms.contains(addressOf(fields.at(1))))
            inodes.append(fields.at(9));
    }
    return inodes;
}

// The socket inodes among the descriptors of a process ("socket:[<inode>]").
QSet<QByteArray> processSockets(qint64 processId)
{
    QSet<QByteArray> sockets;
    const QByteArray folder = "/proc/" + QByteArray::number(processId) + "/fd";
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return sockets;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const QByteArray link = folder + '/' + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length <= 9 || length >= ssize_t(sizeof target))
            continue;
        const QByteArray text(target, length);
        if (text.startsWith("socket:[") && text.endsWith(']'))
            sockets.insert(text.mid(8, text.size() - 9));
    }
    ::closedir(descriptors);
    return sockets;
}

}  // namespace

bool SocketOwner::holdsLoopbackConnection(qint64 processId, quint16 clientPort, quint16 serverPort)
{
    if (processId <= 0)
        return false;
    QSet<QByteArray> inodes = connectionInodes(QStringLiteral("/proc/net/tcp"), clientPort, serverPort);
    inodes.unite(connectionInodes(QStringLiteral("/proc/net/tcp6"), clientPort, serverPort));
    if (inodes.isEmpty())
        return false;
    // The process holds the connection when one of its descriptors is that socket.
    return processSockets(processId).intersects(inodes);
}

SocketOwner::Listener SocketOwner::loopbackListener(qint64 processId, quint16 port)
{
    QList<QByteArray> inodes = listenerInodes(QStringLiteral("/proc/net/tcp"), port);
    inodes.append(listenerInodes(QStringLiteral("/proc/net/tcp6"), port));
    if (inodes.isEmpty())
        return Listener::none;
    if (processId <= 0)
        return Listener::foreign;
    const QSet<QByteArray> sockets = processSockets(processId);
    for (const QByteArray& inode : inodes) {
        // Inode 0: a socket the kernel cannot name to us; it cannot be shown to be the process's.
        if (inode == "0" || !sockets.contains(inode))
            return Listener::foreign;
    }
    return Listener::owned;
}

#elif defined(Q_OS_WIN)

bool SocketOwner::holdsLoopbackConnection(qint64 processId, quint16 clientPort, quint16 serverPort)
{
    if (processId <= 0)
        return false;
    return windows::tcpConnectionOwnedBy(static_cast<std::uint32_t>(processId), clientPort, serverPort);
}

SocketOwner::Listener SocketOwner::loopbackListener(qint64 processId, quint16 port)
{
    const std::uint32_t owner = processId > 0 ? static_cast<std::uint32_t>(processId) : 0;
    switch (windows::loopbackListenerOwnedBy(owner, port)) {
    case windows::ListenerOwner::none:
        return Listener::none;
    case windows::ListenerOwner::owned:
        return processId > 0 ? Listener::owned : Listener::foreign;
    case windows::ListenerOwner::foreign:
        break;
    }
    return Listener::foreign;
}

#else

bool SocketOwner::holdsLoopbackConnection(qint64 processId, quint16, quint16)
{
    // No table of socket owners here: any connection while a launch of a running core waits is taken.
    return processId > 0;
}

SocketOwner::Listener SocketOwner::loopbackListener(qint64 processId, quint16)
{
    // No table of socket owners here: a running core is taken to hold its port.
    return processId > 0 ? Listener::owned : Listener::foreign;
}

#endif

}  // namespace app
