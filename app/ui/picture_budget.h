#pragma once

#include "platform/reply_limits.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <optional>

namespace app {

// The memory that the decoded pictures from the web hold together (notice pictures, card-shop covers,
// chat attachments, the picture preview): a picture takes its share before it is decoded, keeps it
// while anything shows it, and gives it back when it goes. A picture that finds the budget spent waits
// until enough comes back, so a page of many large pictures cannot fill the memory however small each
// file is. Shares are taken and given back from any thread; the waiting list lives on the GUI thread.
class PictureBudget : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kDefaultBytes = 256 * ReplyLimits::kMiB;

    // A share of the budget, given back when it goes (on whichever thread that is).
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

        qint64 bytes() const { return _bytes; }
        // Gives back what the share holds beyond `bytes` (a share never grows).
        void shrinkTo(qint64 bytes);

    private:
        friend class PictureBudget;
        explicit Share(qint64 bytes)
            : _bytes(bytes)
        {
        }
        qint64 _bytes = 0;
    };

    static PictureBudget& instance();

    qint64 limit() const { return _limit.load(); }
    // The bytes held by all shares now, and the most they held at once since the last reset.
    qint64 held() const { return _held.load(); }
    qint64 peak() const { return _peak.load(); }
    int waiting() const { return int(_waiters.size()); }

    // A share of `bytes` when they fit in what is left now, from any thread.
    std::optional<Share> tryTake(qint64 bytes);
    // Calls `admitted` with a share of `bytes` as soon as they fit, at once when they fit now, else on the
    // GUI thread once enough has come back (of those waiting, the longest waiter that fits first). Never calls it once
    // `context` is gone, and never for more than the whole budget: `refused` is called at once then.
    // Call it on the GUI thread.
    void whenAvailable(qint64 bytes, QObject* context, std::function<void(Share)> admitted, std::function<void()> refused);

    // For tests: another limit, and the first state back (the peak forgotten, nobody waiting).
    void setLimit(qint64 bytes);
    void reset();

private:
    PictureBudget();
    void giveBack(qint64 bytes);
    void admitWaiters();

    struct Waiter {
        qint64 bytes = 0;
        QPointer<QObject> context;
        std::function<void(Share)> admitted;
    };

    std::atomic<qint64> _limit{kDefaultBytes};
    std::atomic<qint64> _held{0};
    std::atomic<qint64> _peak{0};
    std::atomic<bool> _admitQueued{false};
    QList<Waiter> _waiters;
};

}  // namespace app
