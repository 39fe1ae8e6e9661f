#pragma once

#include "platform/clock.h"
#include "proxy/proxy_state.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace app {

// Whether the user's plan allows the proxy, asked of the panel before each connect and every hour
// while the client runs; a refusal found by the hourly check ends the connection. Part of
// ProxyService, which shows it under its own names (checkSubscription, runSubscriptionCheck, ...).
class PlanCheck : public QObject {
public:
    // `endConnection` runs when the hourly check finds the plan refused.
    explicit PlanCheck(std::function<QCoro::Task<>()> endConnection);

    // Allowed unless a signed-in user's plan is inactive; a failed request allows.
    static QCoro::Task<PlanCheckResult> check();
    // One check; a refusal ends the connection.
    QCoro::Task<> run();
    // Runs a check now and then every interval, until stop.
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const;

private:
    std::function<QCoro::Task<>()> _endConnection;
    std::unique_ptr<ClockTimer> _timer;
};

}  // namespace app
