#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace app {

class OneShot;

// Lets one operation on the core run at a time: connect, disconnect, reconnect, the core load, the
// mode and the TUN changes, the clean-up, the silent start with the download it serves and the
// pre-proxy's launch each hold the gate while they run, whoever calls them (tray, home page, node
// list, settings, the panel transport). A second caller waits until the running operation is done and
// then runs its own, so two of them never start or stop a core side by side.
//
// One allowance keeps the pre-proxy's launch from waiting for the very operation that needs it: an
// operation that waits for outside work which may go through the pre-proxy (the plan check's panel
// request, the rule template's download), and leaves the core alone meanwhile, opens its turn to a
// guest for that span (openToGuests). A launch that arrives then (enterOrJoin) runs inside the
// operation's turn instead of waiting for it; the operation waits for that guest to finish before it
// looks at the core again (GuestWindow::close).
class ProxyOperationGate : public QObject {
    Q_OBJECT
public:
    // Held while one operation (or a guest) runs; the gate opens again when it goes.
    class Turn {
    public:
        Turn() = default;
        Turn(ProxyOperationGate* gate, quint64 generation, bool guest)
            : _gate(gate), _generation(generation), _guest(guest)
        {
        }
        Turn(Turn&& other) noexcept
            : _gate(std::exchange(other._gate, nullptr)), _generation(other._generation), _guest(other._guest)
        {
        }
        Turn& operator=(Turn&& other) noexcept
        {
            if (this != &other) {
                release();
                _gate = std::exchange(other._gate, nullptr);
                _generation = other._generation;
                _guest = other._guest;
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        // False for a caller that waited across a reset: its operation must not run.
        explicit operator bool() const { return _gate != nullptr; }
        // Runs inside another operation's turn (see openToGuests).
        bool isGuest() const { return _guest; }

    private:
        void release()
        {
            if (_gate)
                std::exchange(_gate, nullptr)->leave(_generation, _guest);
        }
        ProxyOperationGate* _gate = nullptr;
        quint64 _generation = 0;
        bool _guest = false;
    };

    // The span of the running operation's turn in which a guest may run (see above). Opened by the
    // operation that holds the gate; inert when opened by a caller that holds none.
    class GuestWindow {
    public:
        GuestWindow() = default;
        GuestWindow(ProxyOperationGate* gate, quint64 generation, quint64 holder)
            : _gate(gate), _generation(generation), _holder(holder)
        {
        }
        GuestWindow(GuestWindow&& other) noexcept
            : _gate(std::exchange(other._gate, nullptr)), _generation(other._generation), _holder(other._holder)
        {
        }
        GuestWindow& operator=(GuestWindow&&) = delete;
        GuestWindow(const GuestWindow&) = delete;
        GuestWindow& operator=(const GuestWindow&) = delete;
        // Closed without waiting (an operation that fails leaves its turn, and the next one waits for
        // the guest).
        ~GuestWindow() { shut(); }

        // Lets no further guest in and waits until the one that came has finished; the operation may
        // then look at the core again.
        QCoro::Task<> close();

    private:
        void shut()
        {
            if (_gate)
                std::exchange(_gate, nullptr)->shutWindow(_generation, _holder);
        }
        ProxyOperationGate* _gate = nullptr;
        quint64 _generation = 0;
        quint64 _holder = 0;
    };

    // Waits until no other operation or guest runs, then holds the gate for the named one (a UTF-8
    // literal). A caller still waiting when the gate is reset gets an empty turn and runs nothing.
    QCoro::Task<Turn> enter(const char* operation);
    // As enter, for a launch of the core that a running operation may itself be waiting for: while
    // that operation has its turn open to guests, the launch runs at once as its guest.
    QCoro::Task<Turn> enterOrJoin(const char* operation);
    // Opens the running operation's turn to one guest at a time until the window is closed.
    GuestWindow openToGuests();

    // An operation or a guest runs.
    bool busy() const { return _busy || _guest; }
    // The running operation's name (the guest's when it runs alone), empty when none runs.
    QString current() const { return _busy ? _current : _guestName; }

    // Open, nothing running (tests).
    void reset();

private:
    void leave(quint64 generation, bool guest);
    void shutWindow(quint64 generation, quint64 holder);
    // The gate opened, a window opened or a guest left: the waiters look again, from the event loop.
    void wake();
    // Until the next wake. Each wait has a completion of its own: a signal awaited by several
    // waiters in turn could deliver a late, queued wake-up to a waiter that has moved on.
    QCoro::Task<> changed();
    void logWait(const char* operation) const;

    bool _busy = false;
    QString _current;
    quint64 _holder = 0;  // counts the operations' turns; a window belongs to one of them
    int _windows = 0;     // windows the running operation has open
    bool _guest = false;
    QString _guestName;
    quint64 _generation = 0;  // a reset makes the turns and windows given before it harmless
    std::vector<std::shared_ptr<OneShot>> _waiters;
    bool _wakePending = false;
};

}  // namespace app
