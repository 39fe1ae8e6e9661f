/*
 * Supplies the process clock and its QTimer-backed timers. Code asks instance() for the clock,
 * which is the installed one if set, else a built-in one. sleep builds on createTimer, so a clock
 * that overrides createTimer also controls sleeps.
 */
#include "platform/clock.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace app {
namespace {

class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject* parent)
        : ClockTimer(parent)
    {
        // Passes the inner timer's signal on, so that callers need only know ClockTimer.
        connect(&timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval, bool singleShot) override
    {
        timer.setSingleShot(singleShot);
        timer.start(interval);
    }
    void stop() override { timer.stop(); }
    bool isActive() const override { return timer.isActive(); }

private:
    QTimer timer;
};

// Not owned: the installed clock must outlive its use here.
Clock* installed = nullptr;

}  // namespace

Clock& Clock::instance()
{
    static Clock system;
    return installed ? *installed : system;
}

void Clock::setInstance(Clock* clock)
{
    installed = clock;
}

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<ClockTimer> Clock::createTimer(QObject* parent)
{
    return std::make_unique<SystemTimer>(parent);
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds interval)
{
    // Held in the coroutine frame, so the timer survives until the sleep resumes.
    std::unique_ptr<ClockTimer> timer = createTimer();
    timer->start(interval, true);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

}  // namespace app
