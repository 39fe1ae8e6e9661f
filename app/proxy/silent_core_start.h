#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// Starts the core quietly so that a subscription download can go through the pre-proxy: a minimal
// configuration with the first pre-proxy node, listening on the mixed port + 1; no system proxy and
// no user connection. Part of ProxyService, which shows it under its own names
// (startCoreForSubscription, buildMinimalConfig).
class SilentCoreStart {
public:
    struct Hooks {
        // The core now holds the minimal configuration, not the user's.
        std::function<void()> coreReplaced;
        // The pre-proxy port answers: the transport may use it.
        std::function<void()> portReady;
    };

    explicit SilentCoreStart(Hooks hooks);

    // The minimal configuration for this mixed port; absent when no pre-proxy node is configured.
    static std::optional<QString> buildMinimalConfig(int mixedPort);
    // Writes the configuration, starts the core with it and waits `settle`; true when it listens.
    QCoro::Task<bool> start(int mixedPort, std::chrono::milliseconds settle);

private:
    Hooks _hooks;
};

}  // namespace app
