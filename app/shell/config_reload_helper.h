#pragma once

#include <QCoroTask>

namespace app {

// The full reload of the application configuration and of everything that reads it, while the
// program runs: the proxy and the core stopped, the system proxy off, the caches cleared, the
// configuration fetched again, the request-path encryption, the panel HTTP client and the token store
// initialised anew, and the services that read the configuration started again. The user reconnects
// by hand afterwards. Stored credentials, settings and the remembered node stay.
// It lives in the shell because it drives the proxy and panel services, on which the configuration
// library itself may not depend.
class ConfigReloadHelper {
public:
    // Runs every step in order, each guarded by itself: a failure only reaches the log and the reload
    // goes on to the end. Completes once the awaited steps are done; the geodata, region, port and
    // settings loads and the proxy service's init are started and may still run. Never throws.
    static QCoro::Task<> reloadAll();
    // The same reload with its outcome: true when it ended with a configuration in force, read from a
    // remote source or, without one (offline), from the local file as the start-up does. False when
    // only the built-in default is left, or when another reload was already running (two never run at
    // once; the second does nothing).
    static QCoro::Task<bool> reload();
    static bool isReloading();

private:
    static QCoro::Task<> stopProxyAndCore();
    static QCoro::Task<> clearCaches();
    static QCoro::Task<bool> reloadConfig();
    static QCoro::Task<> reinitAesUtil();
    static void reinitNetworkService();
    static QCoro::Task<> reinitTokenService();
    static void startDependentServices();
    static void startProxyService();
};

}  // namespace app
