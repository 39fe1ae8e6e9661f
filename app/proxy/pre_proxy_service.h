#pragma once

#include "config/pre_proxy_config.h"

#include <nlohmann/json.hpp>

#include "platform/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// State of the pre-proxy core, as published on statusChanged.
enum class PreProxyStatus { ready, starting, running, failed };

// The pre-proxy: the shared core loaded with a small configuration whose only outbound is a
// configured pre-proxy node, listening on 127.0.0.1:<mixedPort + 1>. It carries the module's own
// requests when the configuration forces it or when the panel cannot be reached directly. The first
// start picks the fastest reachable node by a TCP connect test and keeps the others as backups; while
// it runs, the node is checked every 300 s and replaced by the next backup after three failed checks.
class PreProxyService : public QObject {
    Q_OBJECT
public:
    static PreProxyService& instance();

    // "preProxy" is enabled and has nodes.
    static bool isEnabled();
    // "preProxy" is forced, enabled and has nodes.
    static bool isForced();
    // The pre-proxy port: mixedPort + 1.
    static int port();

    // A configured node as a proxy entry of the core configuration (the caller sets "name").
    static nlohmann::ordered_json nodeToProxyMap(const PreProxyNode& node);
    // The pre-proxy configuration for the current node (the first configured one before any
    // selection), listening on the pre-proxy port; none without configured nodes.
    std::optional<QString> buildConfig() const;

    bool isRunning() const { return _isRunning; }
    // A local port carries the module's own requests in the pre-proxy's place: the pre-proxy core
    // runs, or the shared core holds the user's full configuration (which a start leaves alone).
    bool isServing() const;
    // That port: the mixed port while the core holds the user's configuration, else the pre-proxy port.
    static int servingPort();
    const std::optional<PreProxyNode>& currentNode() const { return _currentNode; }
    const QList<PreProxyNode>& backupNodes() const { return _backupNodes; }
    int failureCount() const { return _failureCount; }
    bool isHealthCheckActive() const;

    // Makes the pre-proxy core run; true when its port answers. Never throws. A call while another
    // start is under way waits for that one and gives its result (the transport and the download
    // client may both ask at once; two starts would launch the shared core twice). The launch itself
    // takes the proxy service's gate (ProxyService::enterCoreLaunch), so it never replaces a core
    // that a connect, a core load or a subscription download is using.
    QCoro::Task<bool> start();
    // Stops the shared core when the pre-proxy runs.
    QCoro::Task<> stop();
    // Takes the first backup as the current node (and restarts a running pre-proxy with it).
    QCoro::Task<bool> switchNode();
    // Another part has stopped the shared core.
    void onSharedCoreClosed();

    QCoro::Task<> selectBestNode();
    QCoro::Task<> healthCheck();
    // The whole milliseconds of a TCP connect to server:port, or -1 (time-out included). Straight to
    // the node, never through a proxy.
    static QCoro::Task<int> probeLatency(QString server, int port, std::chrono::milliseconds timeout);

    // Replaces the core start (launch with the pre-proxy configuration and port test) in tests of the
    // transport; without one the shared core is started for real.
    using CoreLauncher = std::function<QCoro::Task<bool>()>;
    void setCoreLauncher(CoreLauncher launcher) { _launcher = std::move(launcher); }

    // Replaces the TCP connect test of the node selection and the health check in tests that need
    // given latencies; without one the node is probed for real (probeLatency with the probe time-out).
    using LatencyProbe = std::function<QCoro::Task<int>(QString server, int port)>;
    void setLatencyProbe(LatencyProbe probe) { _probe = std::move(probe); }

    // Waits (tests shorten them).
    struct Timings {
        std::chrono::milliseconds runningPortCheck{2000};
        std::chrono::milliseconds startedPortCheck{3000};
        std::chrono::milliseconds settle{500};
        std::chrono::milliseconds probe{5000};
        std::chrono::milliseconds healthInterval{300000};
    };
    void setTimings(const Timings& timings) { _timings = timings; }
    // How long the running core's port may take to accept a connection.
    void setPortCheckTimeout(int ms) { _timings.runningPortCheck = std::chrono::milliseconds(ms); }

    static constexpr int kMaxFailures = 3;

    // Back to the initial state (tests).
    void reset();

signals:
    void statusChanged(app::PreProxyStatus status);
    // The end of a start, with its result (for the calls that waited for it).
    void startFinished(bool started);

private:
    PreProxyService() = default;

    QCoro::Task<bool> startOnce();
    // A running pre-proxy core with a live port, or the user's configuration in the shared core,
    // serves already: no launch is needed.
    QCoro::Task<bool> alreadyServing();
    QCoro::Task<bool> startCore(QString preProxyPath);
    static QCoro::Task<bool> portAnswers(int port, std::chrono::milliseconds timeout, QString* error = nullptr);
    void publish(PreProxyStatus status) { emit statusChanged(status); }
    void startHealthTimer();
    void cancelHealthTimer();
    QCoro::Task<int> probe(QString server, int port);

    bool _isRunning = false;
    bool _startInProgress = false;
    std::optional<PreProxyNode> _currentNode;
    QList<PreProxyNode> _backupNodes;
    int _failureCount = 0;
    std::unique_ptr<ClockTimer> _healthTimer;
    CoreLauncher _launcher;
    LatencyProbe _probe;
    Timings _timings;
};

}  // namespace app

Q_DECLARE_METATYPE(app::PreProxyStatus)
