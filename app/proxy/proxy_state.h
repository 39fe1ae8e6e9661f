#pragma once

#include <QMetaType>
#include <QString>

namespace app {

// State of the user's proxy connection.
enum class ProxyState { stopped, starting, running, stopping, error };

// "ProxyState.<value>", as the log lines write it.
inline QString proxyStateText(ProxyState state)
{
    switch (state) {
    case ProxyState::stopped:
        return QStringLiteral("ProxyState.stopped");
    case ProxyState::starting:
        return QStringLiteral("ProxyState.starting");
    case ProxyState::running:
        return QStringLiteral("ProxyState.running");
    case ProxyState::stopping:
        return QStringLiteral("ProxyState.stopping");
    case ProxyState::error:
        return QStringLiteral("ProxyState.error");
    }
    return QStringLiteral("ProxyState.stopped");
}

// What ProxyService publishes about the connection: one state, a new record for every change.
struct ProxyStatus {
    ProxyState state = ProxyState::stopped;
};

// Whether the signed-in user may use the proxy; the message is set only when not.
struct PlanCheckResult {
    bool allowed = true;
    QString message;
};

}  // namespace app

Q_DECLARE_METATYPE(app::ProxyStatus)
