#pragma once

#include "proxy/proxy_state.h"

#include <QCoroTask>
#include <QObject>

namespace app {

// The process-wide proxy controller: the state of the user's proxy connection, whether its core runs
// with the user's full configuration, and the local mixed port. Connect, disconnect and the core
// itself build on these.
class ProxyService : public QObject {
    Q_OBJECT
public:
    static ProxyService& instance();

    // The local mixed proxy port of the user's core; the pre-proxy listens on mixedPort + 1.
    static inline int mixedPort = 6789;

    // Once per process: reads "proxy_port" into mixedPort (6789 when absent or not a number).
    static QCoro::Task<> loadProxyPort();

    ProxyStatus status() const { return _status; }
    void setStatus(ProxyStatus status);

    // The core runs with the user's full configuration, so the mixed port can carry the module's own
    // requests.
    bool isCoreReady() const { return _isCoreReady; }
    void setCoreReady(bool ready) { _isCoreReady = ready; }
    void resetCoreReady();

signals:
    void statusChanged(app::ProxyStatus status);

private:
    ProxyService() = default;

    ProxyStatus _status;
    bool _isCoreReady = false;
    static inline bool portLoaded = false;
};

}  // namespace app
