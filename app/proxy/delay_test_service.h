#pragma once

#include <QCoroTask>
#include <QHash>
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
    QCoro::Task<bool> testAll(QStringList nodeNames, bool coreReady);
    // Any list of node records with a `name` (ProxyNode).
    template <typename Nodes>
        requires requires(const Nodes& nodes) { QString(nodes.begin()->name); }
    QCoro::Task<bool> testAll(const Nodes& nodes, bool coreReady)
    {
        QStringList names;
        for (const auto& node : nodes)
            names << node.name;
        return testAll(names, coreReady);
    }

    // The displayed delay of one node, or -1.
    QCoro::Task<int> testNode(QString nodeName, bool coreReady);
    template <typename Node>
        requires requires(const Node& node) { QString(node.name); }
    QCoro::Task<int> testNode(const Node& node, bool coreReady)
    {
        return testNode(QString(node.name), coreReady);
    }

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

    QCoro::Task<void> measure(QString nodeName);
    QCoro::Task<int> measureValue(QString nodeName);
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
