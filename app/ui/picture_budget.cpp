/*
 * Keeps the bytes held by decoded pictures under one limit. A Share stands for bytes already
 * counted in the atomic total; giving it back lowers the total and queues a look at the waiters on
 * the budget's thread. The counters work from any thread, while the waiting list has no lock and
 * belongs to the GUI thread.
 */
#include "ui/picture_budget.h"

#include <QCoreApplication>

#include <utility>

namespace app {

// The source drops to zero, so its destructor does not give the same bytes back twice.
PictureBudget::Share::Share(Share&& other) noexcept
    : _bytes(std::exchange(other._bytes, 0))
{
}

PictureBudget::Share& PictureBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        if (_bytes > 0)
            PictureBudget::instance().giveBack(_bytes);
        _bytes = std::exchange(other._bytes, 0);
    }
    return *this;
}

PictureBudget::Share::~Share()
{
    if (_bytes > 0)
        PictureBudget::instance().giveBack(_bytes);
}

void PictureBudget::Share::shrinkTo(qint64 bytes)
{
    if (bytes < 0 || bytes >= _bytes)
        return;
    PictureBudget::instance().giveBack(_bytes - bytes);
    _bytes = bytes;
}

PictureBudget::PictureBudget()
{
    // The first use may come from a worker thread, yet the queued calls must run on the
    // application's thread.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

PictureBudget& PictureBudget::instance()
{
    static auto* budget = new PictureBudget();  // never freed: shares may go back while the process ends
    return *budget;
}

std::optional<PictureBudget::Share> PictureBudget::tryTake(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    qint64 held = _held.load();
    do {
        if (held + bytes > _limit.load())
            return std::nullopt;
    } while (!_held.compare_exchange_weak(held, held + bytes));
    const qint64 now = held + bytes;
    qint64 peak = _peak.load();
    while (now > peak && !_peak.compare_exchange_weak(peak, now)) {
    }
    return Share(bytes);
}

void PictureBudget::whenAvailable(qint64 bytes, QObject* context, std::function<void(Share)> admitted,
                                  std::function<void()> refused)
{
    if (bytes > _limit.load()) {
        refused();
        return;
    }
    // A picture that fits goes ahead of larger ones that wait: a few huge pictures never hold back the
    // ordinary ones.
    if (std::optional<Share> share = tryTake(bytes)) {
        admitted(std::move(*share));
        return;
    }
    _waiters.append(Waiter{bytes, context, std::move(admitted)});
}

void PictureBudget::giveBack(qint64 bytes)
{
    _held.fetch_sub(bytes);
    // The waiters are looked at on the GUI thread, once for any number of shares given back meanwhile.
    if (!_admitQueued.exchange(true))
        QMetaObject::invokeMethod(this, &PictureBudget::admitWaiters, Qt::QueuedConnection);
}

void PictureBudget::admitWaiters()
{
    // Cleared before the scan, so a share given back during it queues another one.
    _admitQueued.store(false);
    for (qsizetype i = 0; i < _waiters.size();) {
        if (!_waiters.at(i).context) {
            _waiters.removeAt(i);
            continue;
        }
        std::optional<Share> share = tryTake(_waiters.at(i).bytes);
        if (!share) {
            ++i;
            continue;
        }
        // Taken off the list before the callback runs, since the callback may add waiters.
        Waiter waiter = _waiters.takeAt(i);
        waiter.admitted(std::move(*share));
    }
}

void PictureBudget::setLimit(qint64 bytes)
{
    _limit.store(bytes);
    QMetaObject::invokeMethod(this, &PictureBudget::admitWaiters, Qt::QueuedConnection);
}

void PictureBudget::reset()
{
    _waiters.clear();
    _limit.store(kDefaultBytes);
    // Shares still out remain counted, so the peak restarts from them.
    _peak.store(_held.load());
}

}  // namespace app
