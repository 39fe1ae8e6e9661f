#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace host {

// Turns the ways a desktop session ends the client into one signal on the event loop: SIGTERM (what
// the session manager and logind send at log-off and shutdown), SIGINT, SIGHUP (the terminal or
// session went away) and the session manager's commit request. A signal handler only writes to a
// pipe; the rest runs on the GUI thread.
class SessionEndWatcher : public QObject {
    Q_OBJECT

public:
    explicit SessionEndWatcher(QObject* parent = nullptr);
    ~SessionEndWatcher() override;

    // Whether the signal handlers are in place.
    bool isWatching() const { return _notifier != nullptr; }

signals:
    // The process is asked to end (a signal): clean up, then quit.
    void endRequested(int signalNumber);
    // The session manager asks the client to save its state because the session may end; the
    // client goes on running until it is told to end.
    void sessionEnding();

private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace host
