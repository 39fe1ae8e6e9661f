/*
 * Simulates time for tests: a started timer stores a deadline, and advance steps from one deadline
 * to the next, setting the clock to each before it emits timeout. The clock holds guarded pointers
 * while the caller of createTimer owns the timer, so destroying a timer removes it from the
 * schedule.
 */
#include "manual_clock.h"

#include <QCoreApplication>

#include <algorithm>

namespace app::test {

class ManualTimer final : public ClockTimer {
public:
    ManualTimer(ManualClock* clock, QObject* parent)
        : ClockTimer(parent), clock(clock)
    {
    }
    void start(std::chrono::milliseconds value, bool single) override
    {
        interval = value;
        singleShot = single;
        // Starting an active timer again replaces its deadline, counted from the clock's present
        // time.
        deadline = clock->current.addMSecs(value.count());
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    ManualClock* clock;
    std::chrono::milliseconds interval{0};
    bool singleShot = true;
    bool active = false;
    QDateTime deadline;
};

ManualClock::ManualClock(QDateTime start)
    : current(std::move(start))
{
    Clock::setInstance(this);
}

ManualClock::~ManualClock()
{
    Clock::setInstance(nullptr);
}

std::unique_ptr<ClockTimer> ManualClock::createTimer(QObject* parent)
{
    auto timer = std::make_unique<ManualTimer>(this, parent);
    timers.emplace_back(timer.get());
    return timer;
}

int ManualClock::activeTimers() const
{
    return static_cast<int>(std::count_if(timers.begin(), timers.end(), [](const QPointer<ClockTimer>& t) {
        return t && t->isActive();
    }));
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    // With a repeating 100 ms timer just started, advance(250) fires it at 100 and 200, leaves its
    // deadline at 300 and ends at 250.
    const QDateTime target = current.addMSecs(by.count());
    for (;;) {
        // Repeated on every round because a timeout handler may have destroyed timers, and the
        // search below dereferences each entry.
        std::erase_if(timers, [](const QPointer<ClockTimer>& t) { return t.isNull(); });
        ManualTimer* next = nullptr;
        for (const auto& t : timers) {
            auto* timer = static_cast<ManualTimer*>(t.data());
            // The strict comparison lets the timer created first win when deadlines are equal.
            if (timer->active && timer->deadline <= target && (!next || timer->deadline < next->deadline))
                next = timer;
        }
        if (!next)
            break;
        current = next->deadline;
        // The timer's state is settled before the signal, so a handler that stops or restarts it
        // has the last word. A repeating interval of 0 moves on by 1 ms; otherwise it would stay
        // due and the loop would not end.
        if (next->singleShot)
            next->active = false;
        else
            next->deadline = current.addMSecs(std::max<qint64>(1, next->interval.count()));
        emit next->timeout();
        // Let coroutines resumed by the timer run their next steps before time moves on.
        QCoreApplication::processEvents();
    }
    current = target;
    QCoreApplication::processEvents();
}

}  // namespace app::test
