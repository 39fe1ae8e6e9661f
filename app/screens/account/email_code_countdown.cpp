/*
 * Counts seconds down to zero, emitting changed() at each step and starting the timer again only
 * while seconds remain.
 */
#include "email_code_countdown.h"

namespace app {

EmailCodeCountdown::EmailCodeCountdown(QObject* parent)
    : QObject(parent)
{
}

void EmailCodeCountdown::start(int seconds)
{
    // Created once and reused, so a restart does not connect step() twice.
    if (!_timer) {
        _timer = Clock::instance().createTimer(this);
        connect(_timer.get(), &ClockTimer::timeout, this, &EmailCodeCountdown::step);
    }
    _seconds = seconds;
    emit changed();
    if (_seconds > 0)
        _timer->start(std::chrono::seconds(1), true);
}

void EmailCodeCountdown::step()
{
    if (_seconds <= 0)
        return;
    --_seconds;
    emit changed();
    if (_seconds > 0)
        _timer->start(std::chrono::seconds(1), true);
}

}  // namespace app
