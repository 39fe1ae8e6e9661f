#pragma once

#include <QObject>

namespace host {

// The session manager's commit request as one signal on the event loop: the session may end, the
// client goes on running until it is told to end (the signals that end it: EndSignalWatcher).
class SessionEndWatcher : public QObject {
    Q_OBJECT

public:
    explicit SessionEndWatcher(QObject* parent = nullptr);

signals:
    // The session manager asks the client to save its state because the session may end.
    void sessionEnding();
};

}  // namespace host
