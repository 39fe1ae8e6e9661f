#include "proxy/proxy_operation_gate.h"

#include "log/log.h"

#include <QCoroSignal>
#include <QTimer>

namespace app {

QCoro::Task<ProxyOperationGate::Turn> ProxyOperationGate::enter(const char* operation)
{
    if (_busy)
        logLine(u"ProxyService",
                QStringLiteral("⏳ %1 等待进行中的操作完成: %2").arg(QString::fromUtf8(operation), _current));
    const quint64 generation = _generation;
    while (_busy) {
        co_await qCoro(this, &ProxyOperationGate::opened);
        if (generation != _generation)
            co_return Turn();
    }
    _busy = true;
    _current = QString::fromUtf8(operation);
    co_return Turn(this, _generation);
}

void ProxyOperationGate::leave(quint64 generation)
{
    if (generation != _generation)
        return;  // a turn from before a reset
    _busy = false;
    _current.clear();
    // The waiters are woken from the event loop, not from inside the operation that ends here; the
    // first one to run takes the gate, the others wait again.
    QTimer::singleShot(0, this, [this] {
        if (!_busy)
            emit opened();
    });
}

void ProxyOperationGate::reset()
{
    ++_generation;
    _busy = false;
    _current.clear();
}

}  // namespace app
