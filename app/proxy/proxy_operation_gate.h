#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <utility>

namespace app {

// Lets one operation on the core run at a time: connect, disconnect, reconnect, the core load, the
// mode and the TUN changes and the clean-up each hold the gate while they run, whoever calls them
// (tray, home page, node list, settings). A second caller waits until the running operation is
// done and then runs its own, so two of them never start or stop a core side by side.
class ProxyOperationGate : public QObject {
    Q_OBJECT
public:
    // Held while one operation runs; the gate opens again when it goes.
    class Turn {
    public:
        Turn() = default;
        Turn(ProxyOperationGate* gate, quint64 generation) : _gate(gate), _generation(generation) {}
        Turn(Turn&& other) noexcept : _gate(std::exchange(other._gate, nullptr)), _generation(other._generation) {}
        Turn& operator=(Turn&& other) noexcept
        {
            if (this != &other) {
                release();
                _gate = std::exchange(other._gate, nullptr);
                _generation = other._generation;
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        // False for a caller that waited across a reset: its operation must not run.
        explicit operator bool() const { return _gate != nullptr; }

    private:
        void release()
        {
            if (_gate)
                std::exchange(_gate, nullptr)->leave(_generation);
        }
        ProxyOperationGate* _gate = nullptr;
        quint64 _generation = 0;
    };

    // Waits until no other operation runs, then holds the gate for the named one (a UTF-8 literal).
    // A caller still waiting when the gate is reset gets an empty turn and runs nothing.
    QCoro::Task<Turn> enter(const char* operation);

    bool busy() const { return _busy; }
    // The running operation's name, empty when none runs.
    const QString& current() const { return _current; }

    // Open, nothing running (tests).
    void reset();

signals:
    void opened();

private:
    void leave(quint64 generation);

    bool _busy = false;
    QString _current;
    quint64 _generation = 0;  // a reset makes the turns given before it harmless
};

}  // namespace app
