#pragma once

#include "platform/system_proxy_switch.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace app {

// The two per-user proxy values that the system proxy consists of: "ProxyEnable" and "ProxyServer".
struct SystemProxySetting {
    bool enabled = false;
    QString server;  // empty when not set
};

// Where the system proxy values live, and the steps that switch them. On Windows they are the
// per-user Internet Settings in the registry, written in this process with the registry functions
// (the user's own values are kept under this program's key while the proxy is ours, and WinINet is
// told of every change). Elsewhere a stand-in keeps the same values in small JSON files of the
// application-support folder, so that every flow runs and can be checked. Tests may put another
// instance in place.
class SystemProxyValues {
public:
    static SystemProxyValues& instance();
    // nullptr goes back to the platform's values.
    static void setInstance(SystemProxyValues* values);

    virtual ~SystemProxyValues();

    // The steps of switchSystemProxyOn and switchSystemProxyOff (platform/system_proxy_switch.h); each
    // throws a std::runtime_error with the reason when the values could not be read or written.
    virtual QCoro::Task<void> switchOn(QString server, QList<int> ownPorts);
    virtual QCoro::Task<SystemProxyOff> switchOff(QList<int> ownPorts);

    // Switches the system proxy off from any thread, touching nothing of the GUI thread: for an end of
    // the process that cannot wait for it (a signal while it does not answer). The same steps as
    // switchOff, on the platform's values and with the ports of the last switch (prepared by every
    // switchOn and switchOff of the platform's values); the switches of the GUI thread and this one
    // never overlap. False when nothing was prepared or a step failed; never throws.
    static bool switchOffNow() noexcept;

    // The current values; throws when they cannot be read. Missing values read as disabled and empty.
    QCoro::Task<SystemProxySetting> read();
    // Set one value as the user would (tests); throws when it cannot be written.
    QCoro::Task<void> writeEnabled(bool enabled);
    QCoro::Task<void> writeServer(QString server);

    // The stand-in's files: "<application support>/system_proxy.json" holds the values,
    // "<application support>/system_proxy_saved.json" the user's values while the proxy is ours.
    static QString standInPath();
    static QString savedStandInPath();
#ifdef Q_OS_WIN
    // "Software\<company>\<product>\SavedSystemProxy" under HKCU.
    static std::wstring savedRegistryKey();
#endif

protected:
    SystemProxyValues();

private:
    std::unique_ptr<SystemProxyStore> _store;
};

}  // namespace app
