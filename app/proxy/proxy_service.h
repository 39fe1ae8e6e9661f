#pragma once

#include "proxy/proxy_node.h"
#include "proxy/proxy_state.h"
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

// The process-wide controller of the user's proxy connection: connect and disconnect, the core that
// holds the configuration generated from the subscription, the main group and node, the proxy mode
// and TUN, the system proxy, the 10 s heartbeat and the hourly plan check. It publishes its state as
// ProxyStatus values (statusChanged) and tells its listeners of every other change (changed).
class ProxyService : public QObject {
    Q_OBJECT
public:
    static ProxyService& instance();

    // --- proxy settings (process-wide values, stored in SecureStorage) ---

    static constexpr int kDefaultPort = 6789;
    static constexpr int kMinPort = 1024;
    // The pre-proxy listens on the port + 1, so the port itself ends one below the last port.
    static constexpr int kMaxPort = 65534;
    static constexpr int kControllerPort = 19090;

    // The local mixed proxy port of the user's core; the pre-proxy listens on mixedPort + 1.
    static inline int mixedPort = kDefaultPort;
    // The port was changed since the running core was loaded.
    static inline bool portChanged = false;
    static inline bool updateSubscriptionViaProxy = false;
    static inline bool rememberLastNode = true;

    // A port the settings accept: 1024 to 65534, and neither it nor the port + 1 is the controller's.
    static bool isValidPort(int port);
    // Once per process: reads "proxy_port" into mixedPort (6789 when absent, not a number or not a
    // valid port).
    static QCoro::Task<> loadProxyPort();
    // Reads "proxy_update_subscription" and "remember_last_node".
    static QCoro::Task<> loadProxySettings();
    // Throws std::invalid_argument with a Chinese text for a port that isValidPort refuses.
    static QCoro::Task<> setProxyPort(int port);
    static QCoro::Task<> setUpdateSubscriptionViaProxy(bool enabled);
    static QCoro::Task<> setRememberLastNode(bool enabled);
    // Back to the built-in values (tests).
    static void resetSettings();

    // --- the connection ---

    QCoro::Task<> init();
    QCoro::Task<bool> connect(Subscription subscription, bool forceReload = false);
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> reconnect(bool forceReload = false);
    QCoro::Task<> cleanup();

    ProxyStatus status() const { return _status; }
    void setStatus(ProxyStatus status);

    // The core holds the configuration generated from the subscription, so the mixed port can carry
    // the module's own requests.
    bool isCoreReady() const { return _isCoreReady; }
    void setCoreReady(bool ready);
    void resetCoreReady();

    const std::optional<Subscription>& subscription() const { return _subscription; }

    void startHeartbeat();
    void stopHeartbeat();
    bool isHeartbeatActive() const;

    QCoro::Task<bool> isCoreRunning();
    QCoro::Task<PlanCheckResult> checkSubscription();
    QCoro::Task<> runSubscriptionCheck();
    void startSubscriptionCheckTimer();
    void stopSubscriptionCheckTimer();
    bool isSubscriptionCheckActive() const;
    void onNativeVpnStateChanged(bool started);

    // Loads the subscription's configuration into the core without connecting; true when the core
    // holds it.
    QCoro::Task<bool> ensureCoreReady(Subscription subscription);

    // --- node, mode and TUN ---

    QString selectedNode() const { return _selectedNode; }
    QString selectedMode() const { return _selectedMode; }
    bool tunEnabled() const { return _tunEnabled; }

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
    QCoro::Task<nlohmann::ordered_json> getProxyGroups();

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

    QCoro::Task<bool> startCoreForSubscription();
    std::optional<QString> buildMinimalConfig() const;
    void notifyPreProxyPortReady();

    // --- waits (tests shorten them) ---

    struct Timings {
        std::chrono::milliseconds coreSettle{3000};
        std::chrono::milliseconds reconnectPause{500};
        std::chrono::milliseconds tunRestartPause{500};
        std::chrono::milliseconds silentSettle{300};
        std::chrono::milliseconds heartbeat{10000};
        std::chrono::milliseconds subscriptionCheck{std::chrono::hours(1)};
    };
    const Timings& timings() const { return _timings; }
    void setTimings(const Timings& timings) { _timings = timings; }

    // What the core loaded, as one text: the nodes, the TUN flag, the custom rules and the port.
    QString currentFingerprint(const Subscription& subscription) const;
    const QString& loadedFingerprint() const { return _loadedFingerprint; }

    // Back to the initial state (tests).
    void reset();

signals:
    void statusChanged(app::ProxyStatus status);
    void changed();

private:
    ProxyService();

    QCoro::Task<> loadConfigIntoNewCore(Subscription subscription);
    void forgetLoadedConfig();
    void onHeartbeat();
    QCoro::Task<> heartbeatTick();
    QCoro::Task<> sleep(std::chrono::milliseconds interval);

    ProxyStatus _status;
    std::optional<Subscription> _subscription;
    QString _selectedNode = QStringLiteral("自动选择");
    QString _selectedMode = QStringLiteral("智能");
    bool _tunEnabled = false;
    bool _isCoreReady = false;
    QString _loadedFingerprint;
    QString _pendingFingerprint;  // of the configuration that ensure-core-ready is loading
    bool _heartbeatBusy = false;
    std::unique_ptr<ClockTimer> _heartbeat;
    std::unique_ptr<ClockTimer> _subscriptionCheck;
    Timings _timings;
    static inline bool portLoaded = false;
};

}  // namespace app
