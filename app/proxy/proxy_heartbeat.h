#pragma once

#include "platform/clock.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace app {

// The heartbeat of a running connection: every interval it asks whether the core still answers, and
// when it does not, the owner ends the connection. A tick never overlaps the previous one. Part of
// ProxyService, which shows it under its own names (startHeartbeat, isHeartbeatActive, ...).
class ProxyHeartbeat : public QObject {
public:
    struct Hooks {
        // The connection is running (a tick does nothing otherwise).
        std::function<bool()> running;
        // The core answers its controller.
        std::function<QCoro::Task<bool>()> coreAnswers;
        // The core stopped answering while the connection was running.
        std::function<QCoro::Task<>()> coreLost;
    };

    explicit ProxyHeartbeat(Hooks hooks);

    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const;
    // Stopped, and no tick counted as running.
    void reset();

private:
    void onTimeout();
    QCoro::Task<> tick();

    Hooks _hooks;
    std::unique_ptr<ClockTimer> _timer;
    bool _busy = false;
};

}  // namespace app
