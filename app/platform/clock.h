#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>

namespace app {

// A timer that fires through the process clock, so that tests can drive time by hand.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(std::chrono::milliseconds interval, bool singleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// The process clock: wall time, timers and sleeps. The real one uses the system clock and QTimer;
// tests install a manual clock (tests/common/manual_clock.h).
class Clock {
public:
    virtual ~Clock() = default;

    static Clock& instance();
    // Installs another clock (not owned); nullptr restores the system clock.
    static void setInstance(Clock* clock);

    virtual QDateTime now() const;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr);

    // Resumes after the interval has passed on this clock.
    QCoro::Task<> sleep(std::chrono::milliseconds interval);
};

}  // namespace app
