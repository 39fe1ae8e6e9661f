#pragma once

#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

namespace host {

// Keeps one running client per user data folder. The first start holds a lock file in that folder
// and listens on a local socket named after it; a later start finds the lock taken, asks the running
// client over the socket to show its window and ends. Where the lock cannot be made at all (the
// folder is not writable), the client runs without the protection.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        first,        // this process holds the lock and listens for wake-ups
        second,       // another client runs; it was asked to show its window
        unprotected,  // no lock could be made; run on without the protection
    };

    // The word a later start sends, and the event the module gets for it.
    static constexpr const char* kWakeUp = "windowWokenUp";
    // A connection that has not sent its line within this time is closed.
    static constexpr std::chrono::milliseconds kIdleTimeout{3000};
    // The most connections that may wait for their line at once; one more closes the oldest.
    static constexpr int kMaxWaiting = 4;

    explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or, when another client holds it, wakes that client. Call once.
    Role claim();

    QString lockPath() const { return _lockPath; }
    // The local socket's name: derived from the lock's path, so that every data folder has its own.
    QString serverName() const { return _serverName; }

    // Tests shorten the wait for a line.
    void setIdleTimeout(std::chrono::milliseconds timeout) { _idleTimeout = timeout; }
    // The connections that wait for their line now.
    int waitingCount() const;

signals:
    // A later start asked this client to show its window.
    void wokenUp();

private:
    void listen();
    void acceptConnections();
    void take(QLocalSocket* socket);
    bool wakeRunning() const;

    QString _folder;
    QString _lockPath;
    QString _serverName;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer _server;
    std::chrono::milliseconds _idleTimeout = kIdleTimeout;
    // Oldest first.
    QList<QPointer<QLocalSocket>> _waiting;
};

}  // namespace host
