/*
 * Joins completion and time-out into one wake signal, so that a single co_await covers both.
 */
#include "proxy/one_shot.h"

#include "platform/clock.h"

#include <QCoroSignal>

namespace app {
namespace {

// Wakes one waiting coroutine on the first of several signals.
class Waker : public QObject {
    Q_OBJECT
signals:
    void woke();
};

}  // namespace

void OneShot::finish()
{
    if (_done)
        return;
    // Set ahead of the signal, so a waiter resumed by it already reads true.
    _done = true;
    emit finished();
}

QCoro::Task<bool> OneShot::wait(std::shared_ptr<OneShot> shot, std::chrono::milliseconds timeout)
{
    if (shot->isDone())
        co_return true;
    Waker waker;
    QObject::connect(shot.get(), &OneShot::finished, &waker, &Waker::woke);
    std::unique_ptr<ClockTimer> timer;
    if (timeout.count() >= 0) {
        timer = Clock::instance().createTimer();
        QObject::connect(timer.get(), &ClockTimer::timeout, &waker, &Waker::woke);
        timer->start(timeout, true);
    }
    co_await qCoro(&waker, &Waker::woke);
    // The flag decides, not the signal that woke: a completion beside the time-out still counts.
    co_return shot->isDone();
}

}  // namespace app

#include "one_shot.moc"
