#pragma once

#include "proxy/proxy_shared_state.h"
#include "proxy/subscription.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// The user's node, proxy mode and TUN choices: kept in the secure store, restored at start, and put
// into the core while the connection runs (a TUN change restarts the connection); the rule that finds
// the core's main group. Part of ProxyService, which shows it under its own names.
class ProxyChoices {
public:
    struct Hooks {
        // A TUN change while connected ends the connection and connects again with the subscription.
        std::function<QCoro::Task<bool>()> disconnect;
        std::function<QCoro::Task<bool>(Subscription)> connect;
    };

    ProxyChoices(ProxySharedState& state, Hooks hooks);

    QCoro::Task<> restoreState();
    QCoro::Task<> saveState();
    QCoro::Task<> setSelectedNode(QString label);
    QCoro::Task<> applyNodeToCore(QString label);
    QCoro::Task<> setSelectedMode(QString label);
    QCoro::Task<> applyModeToCore(QString label);
    QCoro::Task<> setTunEnabled(bool enabled);

    // "自动选择" is the core's group "♻️ 自动选择"; other labels go unchanged.
    static QString mapNodeLabel(const QString& label);
    // "global" for "全局", "direct" for "直连", "rule" for everything else.
    static QString modeWord(const QString& label);
    // The main selector group of the core's groups, by one rule everywhere: the generated product
    // group "Vemra", then the other product names "V2Board", "PROXY", "Proxy", then the first group of
    // type selector or select; never "GLOBAL".
    static std::optional<QString> findMainGroup(const nlohmann::ordered_json& groups);
    // The core's groups; an empty object when the core does not answer.
    static QCoro::Task<nlohmann::ordered_json> getProxyGroups();

private:
    ProxySharedState& _state;
    Hooks _hooks;
};

}  // namespace app
