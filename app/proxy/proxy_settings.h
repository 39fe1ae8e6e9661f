#pragma once

#include <QCoroTask>

namespace app {

// The user's proxy settings: the local mixed port and two switches, process-wide values stored in
// SecureStorage. ProxyService shows them under its own name to its callers.
class ProxySettings {
public:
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

private:
    static inline bool portLoaded = false;
};

}  // namespace app
