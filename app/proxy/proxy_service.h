#pragma once

#include "proxy/core_proxy_lease.h"
#include "proxy/plan_check.h"
#include "proxy/proxy_choices.h"
#include "proxy/proxy_connection.h"
#include "proxy/proxy_operation_gate.h"
#include "proxy/proxy_node.h"
#include "proxy/proxy_settings.h"
#include "proxy/proxy_shared_state.h"
#include "proxy/proxy_state.h"
#include "proxy/silent_core_start.h"
#include "proxy/subscription.h"

#include <nlohmann/json.hpp>

#include "platform/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace app {


class ControllerClient;

// The process-wide controller of the user's proxy connection, as callers know it: a thin facade over
// its parts. The connection, the core that holds the subscription's configuration and the 10 s
// heartbeat (ProxyConnection), the node, mode and TUN choices and the main-group rule (ProxyChoices),
// the hourly plan check (PlanCheck), the silent core start (SilentCoreStart), the settings
// (ProxySettings) and the delay tests (DelayTestService) are classes of their own; the state they
// share is one ProxySharedState. It publishes that state as ProxyStatus values (statusChanged) and
// tells its listeners of every other change (changed).
class ProxyService : public QObject {
    Q_OBJECT
public:
    static ProxyService& instance();

    // --- proxy settings (ProxySettings; the names callers know) ---

    static constexpr int kDefaultPort = ProxySettings::kDefaultPort;
    static constexpr int kMinPort = ProxySettings::kMinPort;
    static constexpr int kMaxPort = ProxySettings::kMaxPort;
    static constexpr int kControllerPort = ProxySettings::kControllerPort;
    static inline int& mixedPort = ProxySettings::mixedPort;
    static inline bool& portChanged = ProxySettings::portChanged;
    static inline bool& updateSubscriptionViaProxy = ProxySettings::updateSubscriptionViaProxy;
    static inline bool& rememberLastNode = ProxySettings::rememberLastNode;
    static bool isValidPort(int port) { return ProxySettings::isValidPort(port); }
    static QCoro::Task<> loadProxyPort() { return ProxySettings::loadProxyPort(); }
    static QCoro::Task<> loadProxySettings() { return ProxySettings::loadProxySettings(); }
    static QCoro::Task<> setProxyPort(int port) { return ProxySettings::setProxyPort(port); }
    static QCoro::Task<> setUpdateSubscriptionViaProxy(bool enabled)
    {
        return ProxySettings::setUpdateSubscriptionViaProxy(enabled);
    }
    static QCoro::Task<> setRememberLastNode(bool enabled) { return ProxySettings::setRememberLastNode(enabled); }
    static void resetSettings() { ProxySettings::resetSettings(); }

    // --- the connection ---
    // connect, disconnect, reconnect, cleanup, ensureCoreReady, setSelectedMode and setTunEnabled run
    // one at a time: a call made while another of them runs waits for it to end (ProxyOperationGate).

    QCoro::Task<> init();
    QCoro::Task<bool> connect(Subscription subscription, bool forceReload = false);
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> reconnect(bool forceReload = false);
    QCoro::Task<> cleanup();

    ProxyStatus status() const { return _state.status(); }
    void setStatus(ProxyStatus status);
    // What the calling screen tells the user when the last connect failed for a reason the user can
    // act on (the controller port held by another program); none otherwise.
    std::optional<QString> connectFailureText() const { return _state.connectFailureText; }

    // The core holds the configuration generated from the subscription, so the mixed port can carry
    // the module's own requests.
    bool isCoreReady() const { return _state.coreReady; }
    void setCoreReady(bool ready);
    void resetCoreReady();

    const std::optional<Subscription>& subscription() const { return _state.subscription; }

    void startHeartbeat();
    void stopHeartbeat();
    bool isHeartbeatActive() const;

    QCoro::Task<bool> isCoreRunning();
    QCoro::Task<PlanCheckResult> checkSubscription() { return PlanCheck::check(); }
    QCoro::Task<> runSubscriptionCheck();
    void startSubscriptionCheckTimer();
    void stopSubscriptionCheckTimer();
    bool isSubscriptionCheckActive() const;
    void onNativeVpnStateChanged(bool started);

    // Loads the subscription's configuration into the core without connecting; true when the core
    // holds it.
    QCoro::Task<bool> ensureCoreReady(Subscription subscription);

    // --- node, mode and TUN ---

    QString selectedNode() const { return _state.selectedNode; }
    QString selectedMode() const { return _state.selectedMode; }
    bool tunEnabled() const { return _state.tunEnabled; }

    QCoro::Task<> restoreState();
    QCoro::Task<> saveState();
    QCoro::Task<> setSelectedNode(QString label);
    QCoro::Task<> applyNodeToCore(QString label);
    QCoro::Task<> setSelectedMode(QString label);
    QCoro::Task<> applyModeToCore(QString label);
    QCoro::Task<> setTunEnabled(bool enabled);

    // "自动选择" is the core's group "♻️ 自动选择"; other labels go unchanged.
    static QString mapNodeLabel(const QString& label) { return ProxyChoices::mapNodeLabel(label); }
    // "global" for "全局", "direct" for "直连", "rule" for everything else.
    static QString modeWord(const QString& label) { return ProxyChoices::modeWord(label); }
    // The main selector group of the core's groups, by one rule everywhere: the generated product
    // group "Vemra", then the other product names "V2Board", "PROXY", "Proxy", then the first group of
    // type selector or select; never "GLOBAL".
    static std::optional<QString> findMainGroup(const nlohmann::ordered_json& groups)
    {
        return ProxyChoices::findMainGroup(groups);
    }
    QCoro::Task<nlohmann::ordered_json> getProxyGroups() { return ProxyChoices::getProxyGroups(); }

    // --- delay tests ---

    QHash<QString, int> delayResults() const;
    bool isDelayTesting() const;
    std::optional<QString> testingNode() const;
    int delayTestTotal() const;
    int delayTestDone() const;
    void clearDelayResults();
    QCoro::Task<bool> testAllDelays(QList<ProxyNode> nodes);
    QCoro::Task<int> testNodeDelay(ProxyNode node);

    // --- silent core start for subscription downloads ---

    // A local proxy for a subscription download: the core's mixed port when it holds the
    // subscription's configuration, else the mixed port + 1 of a core started silently with the
    // minimal configuration. The lease holds this service's gate, so no operation or launch stops or
    // replaces that core before the download lets the lease go; an operation that runs when it is
    // asked for is waited for first. An empty lease when no local proxy could be made ready.
    QCoro::Task<CoreProxyLease> holdCoreForSubscription();
    // The same, the lease let go at once: true when a local proxy is ready.
    QCoro::Task<bool> startCoreForSubscription();
    std::optional<QString> buildMinimalConfig() const;
    void notifyPreProxyPortReady();

    // --- waits (tests shorten them) ---

    using Timings = ProxyTimings;
    const Timings& timings() const { return _state.timings; }
    void setTimings(const Timings& timings) { _state.timings = timings; }

    // What the core loaded, as one text: the nodes, the TUN flag, the custom rules and the port.
    QString currentFingerprint(const Subscription& subscription) const
    {
        return _connection.currentFingerprint(subscription);
    }
    const QString& loadedFingerprint() const { return _state.loadedFingerprint; }

    // Whether one of the operations above runs now, and which (empty when none).
    bool isOperationRunning() const { return _state.gate.busy(); }
    QString runningOperation() const { return _state.gate.current(); }

    // The launches of the core that are not operations of this service (the pre-proxy's start) take
    // the same gate: they wait for a running operation, or run inside its turn while it waits for
    // outside work that may itself need them (ProxyOperationGate::enterOrJoin).
    QCoro::Task<ProxyOperationGate::Turn> enterCoreLaunch(const char* launch)
    {
        return _state.gate.enterOrJoin(launch);
    }

    // Every part back to its initial state (tests).
    void reset();

signals:
    void statusChanged(app::ProxyStatus status);
    void changed();

private:
    ProxyService();

    // Declared first: every part below holds a reference to it.
    ProxySharedState _state;
    PlanCheck _planCheck;
    ProxyConnection _connection;
    ProxyChoices _choices;
    SilentCoreStart _silentStart;
};

}  // namespace app
