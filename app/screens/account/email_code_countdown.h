#pragma once

#include "platform/clock.h"

#include <QObject>

#include <memory>

namespace app {

// The seconds left before another e-mail code may be requested. Started at 60 after a code was sent;
// one second after each step it goes down by one until it reaches 0. It runs on the process clock and
// stops when its owner (the page) goes away.
class EmailCodeCountdown : public QObject {
    Q_OBJECT

public:
    static constexpr int kSeconds = 60;

    explicit EmailCodeCountdown(QObject* parent = nullptr);

    int seconds() const { return _seconds; }
    bool running() const { return _seconds > 0; }
    void start(int seconds = kSeconds);

signals:
    void changed();

private:
    void step();

    int _seconds = 0;
    std::unique_ptr<ClockTimer> _timer;
};

}  // namespace app
