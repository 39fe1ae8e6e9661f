/*
 * Serialises coroutines by parking them: a caller that finds the gate taken waits on a OneShot of
 * its own, and each change that may let someone in schedules one pass that finishes the parked
 * waiters, which then test the state again. Turns and guest windows carry the generation they were
 * given in, so a reset turns those still held into no-ops. The state is plain fields without a
 * lock, so the steps between two co_awaits must not run on several threads.
 */
#include "proxy/proxy_operation_gate.h"

#include "log/log.h"
#include "proxy/one_shot.h"

#include <QTimer>

namespace app {

void ProxyOperationGate::logWait(const char* operation) const
{
    logLine(u"ProxyService", QStringLiteral("⏳ %1 等待进行中的操作完成: %2").arg(QString::fromUtf8(operation), current()));
}

QCoro::Task<ProxyOperationGate::Turn> ProxyOperationGate::enter(const char* operation)
{
    if (busy())
        logWait(operation);
    // Read before the first wait, so a reset during any wait shows as a difference, even if the
    // gate is free again by then.
    const quint64 generation = _generation;
    while (busy()) {
        co_await changed();
        if (generation != _generation)
            co_return Turn();
    }
    // No co_await lies between the last busy() test and this line, so no other coroutine can take
    // the gate in between.
    _busy = true;
    _current = QString::fromUtf8(operation);
    ++_holder;
    _windows = 0;
    co_return Turn(this, _generation, false);
}

QCoro::Task<ProxyOperationGate::Turn> ProxyOperationGate::enterOrJoin(const char* operation)
{
    const quint64 generation = _generation;
    bool logged = false;
    for (;;) {
        if (!busy()) {
            _busy = true;
            _current = QString::fromUtf8(operation);
            ++_holder;
            _windows = 0;
            co_return Turn(this, _generation, false);
        }
        // A guest can outlast its host: then _busy is false but _guest still true, and a new
        // launch has to wait.
        if (_busy && _windows > 0 && !_guest) {
            _guest = true;
            _guestName = QString::fromUtf8(operation);
            logLine(u"ProxyService", QStringLiteral("🔓 %1 在进行中的操作内运行: %2").arg(_guestName, _current));
            co_return Turn(this, _generation, true);
        }
        if (!std::exchange(logged, true))
            logWait(operation);
        co_await changed();
        if (generation != _generation)
            co_return Turn();
    }
}

ProxyOperationGate::GuestWindow ProxyOperationGate::openToGuests()
{
    if (!_busy)
        return {};
    // A count, not a flag: with two windows open, closing one leaves 1 and guests may still come
    // in.
    ++_windows;
    wake();  // a launch waiting at the gate may come in now
    return GuestWindow(this, _generation, _holder);
}

QCoro::Task<> ProxyOperationGate::GuestWindow::close()
{
    // Copied first, because shut() clears _gate; that also keeps the destructor from lowering the
    // count a second time.
    ProxyOperationGate* gate = _gate;
    const quint64 generation = _generation;
    shut();
    if (!gate)
        co_return;
    while (gate->_guest && generation == gate->_generation)
        co_await gate->changed();
}

void ProxyOperationGate::shutWindow(quint64 generation, quint64 holder)
{
    // A window opened by holder 3 and closed while holder 4 runs changes nothing. No wake is
    // needed, since closing lets nobody in.
    if (generation == _generation && holder == _holder && _busy && _windows > 0)
        --_windows;
}

void ProxyOperationGate::leave(quint64 generation, bool guest)
{
    if (generation != _generation)
        return;  // a turn from before a reset
    if (guest) {
        _guest = false;
        _guestName.clear();
    } else {
        // _guest stays as it is: if the host ends first, busy() remains true and the next
        // operation waits for the guest too.
        _busy = false;
        _current.clear();
        _windows = 0;
    }
    wake();
}

void ProxyOperationGate::wake()
{
    // The waiters are woken from the event loop, not from inside the operation that changed the gate;
    // in the order they came, the first one to run takes what it waited for, the others wait again.
    if (std::exchange(_wakePending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        _wakePending = false;
        // The list is taken out whole, so a waiter that parks again during the loop lands in the
        // new list and not in the one being walked.
        for (const std::shared_ptr<OneShot>& waiter : std::exchange(_waiters, {}))
            waiter->finish();
    });
}

QCoro::Task<> ProxyOperationGate::changed()
{
    auto waiter = std::make_shared<OneShot>();
    _waiters.push_back(waiter);
    co_await OneShot::wait(waiter, std::chrono::milliseconds(-1));
}

void ProxyOperationGate::reset()
{
    ++_generation;
    _busy = false;
    _current.clear();
    _windows = 0;
    _guest = false;
    _guestName.clear();
    wake();  // the callers that waited get their empty turns
}

}  // namespace app
