#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QPointer>

#include <vector>

namespace app::test {

// A clock that stands still until the test moves it. Installs itself as the process clock while it
// lives; timers and sleeps on it fire only from advance(), in the order of their deadlines.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
    ~ManualClock() override;

    QDateTime now() const override { return current; }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;

    void setNow(const QDateTime& time) { current = time; }
    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by);
    int activeTimers() const;

private:
    friend class ManualTimer;
    QDateTime current;
    std::vector<QPointer<ClockTimer>> timers;
};

}  // namespace app::test
