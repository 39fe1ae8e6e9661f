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

// The socket inodes of the connections in one of the kernel's TCP tables ("/proc/net/tcp" or
// "/proc/net/tcp6") whose local port is `clientPort` and whose remote port is `serverPort`.
QSet<QByteArray> connectionInodes(const QString& tablePath, quint16 clientPort, quint16 serverPort)
{
    QSet<QByteArray> inodes;
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    // The kernel gives these files no size: read to the end. The first line is the heading:
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...".
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const QByteArray local = fields.at(1);
        const QByteArray remote = fields.at(2);
        bool localOk = false;
        bool remoteOk = false;
        const uint localPort = local.mid(local.lastIndexOf(':') + 1).toUInt(&localOk, 16);
        const uint remotePort = remote.mid(remote.lastIndexOf(':') + 1).toUInt(&remoteOk, 16);
        if (localOk && remoteOk && localPort == clientPort && remotePort == serverPort && fields.at(9) != "0")
            inodes.insert(fields.at(9));
    }
    return inodes;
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
    // The process holds the connection when one of its descriptors is that socket: "socket:[<inode>]".
    const QByteArray folder = "/proc/" + QByteArray::number(processId) + "/fd";
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const QByteArray link = folder + '/' + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length <= 9 || length >= ssize_t(sizeof target))
            continue;
        const QByteArray text(target, length);
        if (text.startsWith("socket:[") && text.endsWith(']') && inodes.contains(text.mid(8, text.size() - 9))) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

#elif defined(Q_OS_WIN)

bool SocketOwner::holdsLoopbackConnection(qint64 processId, quint16 clientPort, quint16 serverPort)
{
    if (processId <= 0)
        return false;
    return windows::tcpConnectionOwnedBy(static_cast<std::uint32_t>(processId), clientPort, serverPort);
}

#else

bool SocketOwner::holdsLoopbackConnection(qint64 processId, quint16, quint16)
{
    // No table of socket owners here: any connection while a launch of a running core waits is taken.
    return processId > 0;
}

#endif

}  // namespace app
