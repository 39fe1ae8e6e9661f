#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The two per-user proxy values that the system proxy consists of: "ProxyEnable" and "ProxyServer".
struct SystemProxySetting {
    bool enabled = false;
    QString server;  // empty when not set
};

// Where the system proxy values live. On Windows they are the per-user Internet Settings in the
// registry, read and written with the registry tool (a program and an argument list, never a shell
// line; a non-zero exit code is a failure). Elsewhere a stand-in keeps the same two values in a small
// JSON file of the application-support folder, so that every flow runs and can be checked.
class SystemProxyValues {
public:
    enum class Backend { registry, standIn };

    static constexpr const char* kRegistryKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

    static SystemProxyValues& instance();

    Backend backend() const { return _backend; }
    // Tests choose the registry road to check the exact tool runs.
    void setBackend(Backend backend) { _backend = backend; }

    // Each throws a std::runtime_error with the reason when the value could not be written.
    QCoro::Task<void> writeEnabled(bool enabled);
    QCoro::Task<void> writeServer(QString server);
    // The current values; throws when they cannot be read. Missing values read as disabled and empty.
    QCoro::Task<SystemProxySetting> read();

    // "<application support>/system_proxy.json".
    static QString standInPath();

private:
    SystemProxyValues();

    QCoro::Task<void> runRegistryTool(QStringList arguments);
    static SystemProxySetting readStandIn();
    static void writeStandIn(const SystemProxySetting& setting);

    Backend _backend;
};

}  // namespace app
