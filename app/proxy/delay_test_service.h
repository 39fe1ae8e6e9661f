#pragma once

#include "proxy/core_controller.h"
#include "proxy/proxy_node.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

// Measures node delays through the running core and keeps the results for the node list and the tray.
// A full test measures all nodes in batches of five at a time and reports progress after each batch;
// every measured delay is reduced for display by the configured percentage.
class DelayTestService {
public:
    static constexpr int kBatchSize = 5;

    static DelayTestService& instance();

    // True when the test ran to its end or one is already running; false when there was nothing to test
    // or the core is not ready.
    QCoro::Task<bool> testAll(QList<ProxyNode> nodes, bool coreReady);
    QCoro::Task<bool> testAll(QStringList nodeNames, bool coreReady);

    // The displayed delay of one node, or -1.
    QCoro::Task<int> testNode(ProxyNode node, bool coreReady);
    QCoro::Task<int> testNode(QString nodeName, bool coreReady);

    QHash<QString, int> results() const { return _results; }
    void clearResults() { _results.clear(); }

    bool isTesting() const { return _testing; }
    int doneCount() const { return _done; }
    int totalCount() const { return _total; }
    std::optional<QString> currentNode() const { return _currentNode; }

    void setProgressCallback(std::function<void()> callback) { _onProgress = std::move(callback); }

    // The delay reduced by the configured percentage: d ≤ 0 stays; else d − round(d × p / 100), at least 1.
    int adjustDelay(int delayMs) const;

    // Where the reduction percentage comes from (the configuration's "delayReductionPercent").
    void setDelayReductionSource(std::function<int()> source) { _delayReductionPercent = std::move(source); }

private:
    DelayTestService();

    QCoro::Task<void> measure(QString nodeName, CoreController::ListenerCheck listenerCheck);
    QCoro::Task<int> measureValue(QString nodeName, CoreController::ListenerCheck listenerCheck);
    void notifyProgress();

    QHash<QString, int> _results;
    bool _testing = false;
    int _done = 0;
    int _total = 0;
    std::optional<QString> _currentNode;
    std::function<void()> _onProgress;
    std::function<int()> _delayReductionPercent;
};

// The configured display reduction of measured delays, in per cent (0 when not configured).
int configuredDelayReductionPercent();

}  // namespace app
