#pragma once

#include <QCoroTask>

#include <functional>

namespace app {

// What the panel transport needs of the local proxy, which lies in a layer above it: the user's proxy
// (its state and the core's mixed port) and the pre-proxy (its state and its start). The module
// start-up fills it once; unfilled, there is no local proxy: nothing runs, nothing starts, and the
// ports are those of the default mixed port.
class LocalProxy {
public:
    struct Hooks {
        // The local mixed proxy port of the user's core; the pre-proxy listens on the next one.
        std::function<int()> mixedPort;
        // The user's proxy is connected.
        std::function<bool()> userProxyRunning;
        // The shared core holds the user's configuration and answers on the mixed port.
        std::function<bool()> coreReady;
        // The pre-proxy core runs.
        std::function<bool()> preProxyRunning;
        // A local port carries the module's own requests in the pre-proxy's place, and which one.
        std::function<bool()> preProxyServing;
        std::function<int()> preProxyServingPort;
        // The configuration forces every request through the pre-proxy.
        std::function<bool()> preProxyForced;
        // Makes the pre-proxy run; true when its port answers. Never throws.
        std::function<QCoro::Task<bool>()> startPreProxy;
    };

    static constexpr int kDefaultMixedPort = 6789;

    static void set(Hooks hooks);

    static int mixedPort();
    static bool userProxyRunning();
    static bool coreReady();
    static bool preProxyRunning();
    static bool preProxyServing();
    static int preProxyServingPort();
    static bool preProxyForced();
    static QCoro::Task<bool> startPreProxy();
};

}  // namespace app
