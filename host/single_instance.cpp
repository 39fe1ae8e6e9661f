#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace host {

namespace {

// A wake-up is one short line; anything longer is not ours.
constexpr qint64 kMaxLine = 64;
constexpr int kConnectTimeoutMs = 2000;

void hostLog(const QString& text)
{
    std::fprintf(stderr, "[Host] %s\n", qPrintable(text));
}

}  // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent)
    , _folder(std::move(dataFolder))
    , _lockPath(_folder + QStringLiteral("/pendrix.lock"))
{
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(_lockPath).toUtf8(), QCryptographicHash::Sha256);
    _serverName = QStringLiteral("pendrix-") + QString::fromLatin1(digest.toHex().left(24));
}

SingleInstance::~SingleInstance()
{
    _server.close();
    if (_lock)
        _lock->unlock();
}

SingleInstance::Role SingleInstance::claim()
{
    if (!QDir().mkpath(_folder)) {
        hostLog(QStringLiteral("no single-instance lock: cannot create ") + _folder);
        return Role::unprotected;
    }
    _lock = std::make_unique<QLockFile>(_lockPath);
    // The lock lasts as long as its process: a lock left by a process that died is taken over at once.
    _lock->setStaleLockTime(0);
    if (_lock->tryLock(0)) {
        listen();
        return Role::first;
    }
    if (_lock->error() != QLockFile::LockFailedError) {
        hostLog(QStringLiteral("no single-instance lock: cannot write ") + _lockPath);
        _lock.reset();
        return Role::unprotected;
    }
    _lock.reset();
    // Another client runs. It may still be starting and not listen yet: this start ends all the same.
    if (!wakeRunning())
        hostLog(QStringLiteral("another instance runs but did not answer"));
    return Role::second;
}

void SingleInstance::listen()
{
    // We hold the lock: a socket of that name is a leftover of a client that died.
    QLocalServer::removeServer(_serverName);
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(_serverName)) {
        hostLog(QStringLiteral("cannot listen for a second start: ") + _server.errorString());
        return;
    }
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = _server.nextPendingConnection())
        take(socket);
}

int SingleInstance::waitingCount() const
{
    int count = 0;
    for (const QPointer<QLocalSocket>& socket : _waiting)
        count += socket && socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    return count;
}

void SingleInstance::take(QLocalSocket* socket)
{
    // Only a few may wait for their line at once: the oldest waiting one makes room.
    _waiting.removeIf([](const QPointer<QLocalSocket>& waiting) {
        return !waiting || waiting->state() != QLocalSocket::ConnectedState;
    });
    while (_waiting.size() >= kMaxWaiting) {
        if (QLocalSocket* oldest = _waiting.takeFirst())
            oldest->abort();
    }
    _waiting.append(socket);

    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A connection that sends no line in time is closed.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start(_idleTimeout);
    const QPointer<SingleInstance> self(this);
    connect(socket, &QLocalSocket::readyRead, socket, [self, socket, idle] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
            return;
        }
        idle->stop();
        const QByteArray line = socket->readLine(kMaxLine + 1).trimmed();
        socket->disconnectFromServer();
        if (self && line == kWakeUp)
            emit self->wokenUp();
    });
}

bool SingleInstance::wakeRunning() const
{
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(QByteArray(kWakeUp) + '\n');
    socket.flush();
    if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(kConnectTimeoutMs))
        return false;
    // The running client closes the connection once it has read the line.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

}  // namespace host
