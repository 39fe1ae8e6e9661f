#pragma once

#include <QCoroTask>

#include <functional>

namespace app {

// The pre-proxy: a core loaded with a small configuration whose only outbound is a configured
// pre-proxy node, listening on 127.0.0.1:<mixedPort + 1>. It carries the module's own requests when
// the configuration forces it or when the panel cannot be reached directly.
class PreProxyService {
public:
    static PreProxyService& instance();

    // "preProxy" is enabled and has nodes.
    static bool isEnabled();
    // "preProxy" is forced, enabled and has nodes.
    static bool isForced();
    // The pre-proxy port: mixedPort + 1.
    static int port();

    bool isRunning() const { return _isRunning; }

    // Makes the pre-proxy core run; true when its port answers. Never throws.
    QCoro::Task<bool> start();

    // Launches the core with the pre-proxy configuration and reports whether its port answers. The
    // core process belongs to the proxy engine, which installs the launcher.
    using CoreLauncher = std::function<QCoro::Task<bool>()>;
    void setCoreLauncher(CoreLauncher launcher) { _launcher = std::move(launcher); }

    // Another part has stopped the shared core.
    void onSharedCoreClosed() { _isRunning = false; }

    // How long the running core's port may take to accept a connection.
    void setPortCheckTimeout(int ms) { _portCheckTimeoutMs = ms; }

private:
    PreProxyService() = default;

    bool _isRunning = false;
    CoreLauncher _launcher;
    int _portCheckTimeoutMs = 2000;
};

}  // namespace app
