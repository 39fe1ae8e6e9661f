#pragma once

#include "proxy/proxy_operation_gate.h"
#include "proxy/proxy_state.h"
#include "proxy/subscription.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

// The waits of the proxy engine (tests shorten them).
struct ProxyTimings {
    std::chrono::milliseconds coreSettle{3000};
    std::chrono::milliseconds reconnectPause{500};
    std::chrono::milliseconds tunRestartPause{500};
    std::chrono::milliseconds silentSettle{300};
    std::chrono::milliseconds heartbeat{10000};
    std::chrono::milliseconds subscriptionCheck{std::chrono::hours(1)};
};

// What the parts of ProxyService (the connection, the node/mode/TUN choices, the silent core start)
// share: the connection's status, the subscription it runs, the user's choices, whether the core holds
// the subscription's configuration and which one. ProxyService owns the one instance and passes its
// signals on as its own, so its listeners see every change as before.
class ProxySharedState : public QObject {
    Q_OBJECT
public:
    ProxyStatus status() const { return _status; }
    // Publishes the new status: changed, then statusChanged.
    void setStatus(ProxyStatus status);
    // Tells the listeners that something other than the status changed.
    void notifyChanged() { emit changed(); }

    // Whether the core holds the subscription's configuration; not ready forgets which one it held.
    void setCoreReady(bool ready);
    // The core is gone or replaced: it holds no configuration of ours.
    void forgetLoadedConfig();

    // Back to the initial state (tests); the listeners are not told.
    void reset();

    std::optional<Subscription> subscription;
    QString selectedNode = QStringLiteral("自动选择");
    QString selectedMode = QStringLiteral("智能");
    bool tunEnabled = false;
    bool coreReady = false;
    // The fingerprint of the configuration the core holds (ProxyConnection::currentFingerprint): of
    // the subscription it was generated from, and of the same subscription under the names the core
    // knows its nodes by (the two differ when the generation renamed a node).
    QString loadedFingerprint;
    QString loadedCoreNamesFingerprint;
    // The nodes that configuration renamed: the subscription's name to the core's.
    QHash<QString, QString> coreNames;
    // Forgets which configuration the core holds.
    void forgetLoadedFingerprints();
    // Why the last connect failed, when the user can do something about it (the controller port held
    // by another program); none after a connect that succeeded or failed otherwise.
    std::optional<QString> connectFailureText;
    ProxyTimings timings;
    // One operation on the core at a time (ProxyOperationGate); the parts open their turn to the
    // pre-proxy's launch while they wait for outside work. Not touched by reset.
    ProxyOperationGate gate;

signals:
    void statusChanged(app::ProxyStatus status);
    void changed();

private:
    ProxyStatus _status;
};

}  // namespace app
