#pragma once

#include "proxy/proxy_heartbeat.h"
#include "proxy/proxy_shared_state.h"
#include "proxy/subscription.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// The user's proxy connection: connect, disconnect, reconnect and the clean-up; the core that holds
// the configuration generated from the subscription (started, reloaded when it holds another one, or
// loaded without connecting); the 10 s heartbeat of a running connection and what happens when the
// core is lost or the plan is refused. Part of ProxyService, which shows it under its own names.
class ProxyConnection {
public:
    struct Hooks {
        // Put the selected node, and the selected mode, into the running core.
        std::function<QCoro::Task<>()> applySelectedNode;
        std::function<QCoro::Task<>()> applySelectedMode;
        // The clean-up ends the hourly plan check.
        std::function<void()> stopPlanCheck;
    };

    ProxyConnection(ProxySharedState& state, Hooks hooks);

    QCoro::Task<bool> connect(Subscription subscription, bool forceReload);
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> reconnect(bool forceReload);
    QCoro::Task<> cleanup();

    // Loads the subscription's configuration into the core without connecting; true when the core
    // holds it.
    QCoro::Task<bool> ensureCoreReady(Subscription subscription);

    // The core is connected and its controller answers.
    QCoro::Task<bool> isCoreRunning();
    // As isCoreRunning; with failOnPortTaken, a controller port held by another program fails with
    // ControllerPortTaken instead of answering false.
    QCoro::Task<bool> coreAnswers(bool failOnPortTaken);

    // The hourly check found the plan refused: a running connection ends.
    QCoro::Task<> endRefusedConnection();
    // A native core reports its VPN state.
    void onNativeVpnStateChanged(bool started);

    void startHeartbeat();
    void stopHeartbeat();
    bool isHeartbeatActive() const;

    // What the core loaded, as one text: the nodes, the TUN flag, the custom rules and the port.
    QString currentFingerprint(const Subscription& subscription) const;

    // Heartbeat stopped, nothing loading (tests).
    void reset();

private:
    QCoro::Task<> loadConfigIntoNewCore(Subscription subscription);
    // After a generation: which configuration the core holds now, and the subscription under the
    // names the core gave its nodes as the current one.
    void rememberLoadedConfig(const Subscription& generatedFrom);
    // The core holds the configuration of this subscription (under its own or the core's names).
    bool holdsConfigOf(const Subscription& subscription) const;
    // The subscription of the configuration the core holds, under the core's names.
    Subscription asLoaded(const Subscription& subscription) const;
    // The heartbeat found the core gone while the connection ran.
    QCoro::Task<> onCoreLost();
    QCoro::Task<> sleep(std::chrono::milliseconds interval);

    ProxySharedState& _state;
    Hooks _hooks;
    std::optional<Subscription> _pendingSubscription;  // the one that ensure-core-ready is loading
    ProxyHeartbeat _heartbeat;
};

}  // namespace app
