#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// Points the current user's system proxy at the local mixed port while the proxy is connected, and
// switches it off again, giving the user's own proxy back. The values themselves live behind
// SystemProxyValues (the registry on Windows, a stand-in file elsewhere).
class SystemProxyService {
public:
    // Keeps the user's values (where a crash does not lose them), then writes "ProxyServer"
    // "127.0.0.1:<mixedPort>", then "ProxyEnable" 1, and tells the running programs. True when all
    // of it was written.
    static QCoro::Task<bool> enable();
    // While the system proxy still points at one of this program's ports (the mixed port, the
    // pre-proxy port or the port this process last set), the user's kept values come back, or
    // without them "ProxyEnable" becomes 0; a proxy that the user set since stays. True when nothing
    // had to be written or the writes succeeded; false when the values could not be read or written.
    static QCoro::Task<bool> disable();

    // This program's ports: the mixed port, the pre-proxy port and the port this process last set.
    static QList<int> ownPorts();

    // Forgets the port that this process set (tests).
    static void resetForTests() { lastEnabledPort().reset(); }

private:
    static std::optional<int>& lastEnabledPort();
};

}  // namespace app
