/*
 * Runs a timer that asks the core for an answer while the connection is running, and reports the
 * core lost when none comes.
 */
#include "proxy/proxy_heartbeat.h"

namespace app {

ProxyHeartbeat::ProxyHeartbeat(Hooks hooks)
    : _hooks(std::move(hooks))
{
}

void ProxyHeartbeat::start(std::chrono::milliseconds interval)
{
    stop();
    _timer = Clock::instance().createTimer();
    QObject::connect(_timer.get(), &ClockTimer::timeout, this, &ProxyHeartbeat::onTimeout);
    _timer->start(interval, false);
}

void ProxyHeartbeat::stop()
{
    if (_timer) {
        _timer->stop();
        // stop() can be reached from the timer's own signal, so the timer is deleted later, not
        // while it is emitting.
        _timer.release()->deleteLater();
    }
}

bool ProxyHeartbeat::isActive() const { return _timer && _timer->isActive(); }

void ProxyHeartbeat::reset()
{
    stop();
    _busy = false;
}

void ProxyHeartbeat::onTimeout()
{
    if (!_hooks.running() || _busy)
        return;
    tick();  // runs on its own; a tick never overlaps the previous one
}

QCoro::Task<> ProxyHeartbeat::tick()
{
    _busy = true;
    const bool alive = co_await _hooks.coreAnswers();
    _busy = false;
    // The connection may have ended during the wait; then silence is expected.
    if (alive || !_hooks.running())
        co_return;
    co_await _hooks.coreLost();
}

}  // namespace app
