#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// Points the current user's system proxy at the local mixed port while the proxy is connected, and
// switches it off again. The values themselves live behind SystemProxyValues (the registry on
// Windows, a stand-in file elsewhere).
class SystemProxyService {
public:
    // "ProxyEnable" 1, then "ProxyServer" "127.0.0.1:<mixedPort>". True when both were written.
    static QCoro::Task<bool> enable();
    // "ProxyEnable" 0, only while the system proxy points at one of this program's ports (the mixed
    // port, the pre-proxy port or the port this process last set), so that a proxy the user set
    // stays. "ProxyServer" is left as it is. True when nothing had to be written or the write
    // succeeded; false when the values could not be read or written.
    static QCoro::Task<bool> disable();

    // Whether "127.0.0.1:<port>" names one of this program's ports.
    static bool isOwnServer(const QString& server);
    // This program's ports: the mixed port, the pre-proxy port and the port this process last set.
    static QList<int> ownPorts();

    // Forgets the port that this process set (tests).
    static void resetForTests() { lastEnabledPort().reset(); }

private:
    static std::optional<int>& lastEnabledPort();
};

}  // namespace app
