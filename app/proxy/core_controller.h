#pragma once

#include "proxy/delay_result.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

namespace app {

class DesktopCoreService;

// The process-wide way to the proxy core: start and stop, the typed link methods (each with its own
// reply time-out and its default when no reply comes) and the delay measurement.
class CoreController {
public:
    static CoreController& instance();

    // The public HTTPS probe that the core fetches through a node to measure its delay.
    static QString delayProbeUrl();
    // The time limit of one delay test, sent to the core (milliseconds).
    static constexpr int kDelayTestTimeoutMs = 5000;

    // Launches the core (replacing a running one) and waits until it has connected back: "" on
    // success, throws otherwise. The new core run gets its own initClash.
    QCoro::Task<QString> start();
    // Closes the link, ends the waiting calls with their defaults, kills the core; the next core run
    // sends initClash again.
    QCoro::Task<void> stop();

    QCoro::Task<bool> isConnected();
    // Sent once per core run; false when the core refuses the home folder or does not answer.
    QCoro::Task<bool> initClash();
    // "" when the core has loaded the file. Throws with the core's error text when it rejects the
    // file, and when it does not answer: either way no configuration is loaded.
    QCoro::Task<QString> setupConfig(QString path);
    // True when the core listens; throws when it refuses or does not answer.
    QCoro::Task<bool> startListener();
    QCoro::Task<QString> changeProxy(QString groupName, QString proxyName);
    QCoro::Task<QString> updateConfig(QString mode);
    // Group name to {"type", "now", "all", ...}; empty when no reply.
    QCoro::Task<nlohmann::ordered_json> getProxies();
    // The core's delay text {"name", "value", "url"}; a -1 text when no reply.
    QCoro::Task<QString> asyncTestDelay(QString nodeName);

    // The delay of one node in milliseconds through the external controller, falling back to the link
    // when the controller cannot be reached; -1 when the test failed. Never throws. The listener on the
    // controller port is checked before the secret goes out (`now`), unless the caller has just found
    // it to be the core's for a batch of requests sent together (`doneForBatch`).
    enum class ListenerCheck { now, doneForBatch };
    QCoro::Task<int> testDelay(QString nodeName, ListenerCheck listenerCheck = ListenerCheck::now);
    // The link's measurement of one node. Never throws.
    QCoro::Task<DelayResult> getDelay(QString nodeName);

    // "Authorization": "Bearer <secret>", "Content-Type": "application/json".
    static QList<QPair<QString, QString>> authHeaders();

    bool isInitClashDone() const { return _initClashDone; }

private:
    CoreController();

    DesktopCoreService& _service;
    bool _initClashDone = false;
};

}  // namespace app
