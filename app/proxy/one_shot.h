#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace app {

// A completion that happens at most once. Waiters hold it by shared_ptr, so it outlives every wait
// even when its owner replaces it with a fresh one.
class OneShot : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isDone() const { return _done; }
    // Completes it; later calls do nothing.
    void finish();

    // Resumes when the completion happens or when the time has passed on the process clock; true when
    // it happened. A negative time-out waits without limit.
    static QCoro::Task<bool> wait(std::shared_ptr<OneShot> shot, std::chrono::milliseconds timeout);

signals:
    void finished();

private:
    bool _done = false;
};

}  // namespace app
