/*
 * Measures nodes through CoreController and stores the reduced delay, or -1 on failure, under the
 * node's name. testAll() and testNode() both go through measureValue(), so the reduction and the
 * failure handling are the same for a full and a single test. The progress callback carries no
 * data: its receiver reads the counters, results and current node from the getters, which is why
 * the state is changed before each call.
 */
#include "proxy/delay_test_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "proxy/controller_client.h"
#include "proxy/core_controller.h"

#include <cmath>
#include <exception>
#include <vector>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"DelayTestService", message);
}

// One look at the controller port's listener for a whole batch: the batch's requests then go out
// together without each reading the system's socket tables (and the core's descriptors) again. When
// the look fails, each request looks for itself and goes over the link as before.
CoreController::ListenerCheck batchListenerCheck()
{
    try {
        ControllerClient::checkListener(ControllerClient::defaultBaseAddress());
        return CoreController::ListenerCheck::doneForBatch;
    } catch (const std::exception&) {
        return CoreController::ListenerCheck::now;
    }
}

}  // namespace

int configuredDelayReductionPercent()
{
    // Read at every use, so that a reloaded configuration takes effect at the next measurement.
    return AppConfigService::instance().delayReductionPercent();
}

DelayTestService& DelayTestService::instance()
{
    static DelayTestService* service = new DelayTestService();
    return *service;
}

DelayTestService::DelayTestService()
    : _delayReductionPercent(configuredDelayReductionPercent)
{
}

void DelayTestService::notifyProgress()
{
    if (_onProgress)
        _onProgress();
}

int DelayTestService::adjustDelay(int delayMs) const
{
    // Zero and negative values pass through, so the -1 of a failed test is not turned into a
    // delay.
    if (delayMs <= 0)
        return delayMs;
    const int percent = _delayReductionPercent ? _delayReductionPercent() : 0;
    if (percent <= 0)
        return delayMs;
    // 200 ms at 20 per cent loses 40 and gives 160. 1 ms at 60 per cent loses round(0.6) = 1, and
    // the resulting 0 is raised to 1, so a reachable node never shows as 0.
    const long long reduction = std::llround(static_cast<double>(delayMs) * percent / 100.0);
    const long long reduced = delayMs - reduction;
    const int result = reduced > 0 ? static_cast<int>(reduced) : 1;
    log(QStringLiteral("延迟调整: %1ms → %2ms (减少%3%)").arg(delayMs).arg(result).arg(percent));
    return result;
}

QCoro::Task<int> DelayTestService::measureValue(QString nodeName, CoreController::ListenerCheck listenerCheck)
{
    // A failure ends here as -1; otherwise one unreachable node would throw out of the await in
    // testAll() and leave _testing set.
    try {
        const int delay = co_await CoreController::instance().testDelay(nodeName, listenerCheck);
        co_return adjustDelay(delay);
    } catch (const std::exception& error) {
        log(QStringLiteral("测试节点 %1 失败: %2").arg(nodeName, QString::fromUtf8(error.what())));
    }
    co_return -1;
}

QCoro::Task<void> DelayTestService::measure(QString nodeName, CoreController::ListenerCheck listenerCheck)
{
    const int value = co_await measureValue(nodeName, listenerCheck);
    _results.insert(nodeName, value);
    // Counts failed nodes too, so _done reaches _total at the end of a full test.
    ++_done;
}

QCoro::Task<bool> DelayTestService::testAll(QList<ProxyNode> nodes, bool coreReady)
{
    // Not a coroutine itself: it hands over the names, which the other overload keeps as its own
    // copy while it waits.
    QStringList names;
    for (const ProxyNode& node : nodes)
        names << node.name();
    return testAll(names, coreReady);
}

QCoro::Task<int> DelayTestService::testNode(ProxyNode node, bool coreReady)
{
    return testNode(node.name(), coreReady);
}

QCoro::Task<bool> DelayTestService::testAll(QStringList nodeNames, bool coreReady)
{
    // A second call neither waits for the running test nor adds its nodes to it.
    if (_testing)
        co_return true;
    if (nodeNames.isEmpty()) {
        log(QStringLiteral("没有可测试的节点"));
        co_return false;
    }
    if (!coreReady) {
        log(QStringLiteral("内核未就绪，无法测试延迟"));
        co_return false;
    }

    _testing = true;
    _done = 0;
    _total = static_cast<int>(nodeNames.size());
    notifyProgress();
    log(QStringLiteral("开始后台延迟测试，共 %1 个节点").arg(_total));

    std::vector<QCoro::Task<void>> batch;
    batch.reserve(kBatchSize);
    CoreController::ListenerCheck listenerCheck = CoreController::ListenerCheck::now;
    for (const QString& name : nodeNames) {
        // The batch is empty just before its first node, so with 12 nodes the check is made at the
        // 1st, 6th and 11th, for batches of 5, 5 and 2.
        if (batch.empty())
            listenerCheck = batchListenerCheck();
        batch.push_back(measure(name, listenerCheck));  // starts at once; the batch is awaited as a whole
        if (static_cast<int>(batch.size()) == kBatchSize) {
            // The tasks run side by side, so this wait lasts about as long as the slowest one, and
            // the next batch starts after it.
            for (auto& task : batch)
                co_await task;
            batch.clear();
            notifyProgress();
        }
    }
    // The remainder below the batch size, such as the last 2 of 12.
    if (!batch.empty()) {
        for (auto& task : batch)
            co_await task;
        batch.clear();
        notifyProgress();
    }

    _testing = false;
    notifyProgress();
    log(QStringLiteral("✅ 后台延迟测试完成"));
    co_return true;
}

QCoro::Task<int> DelayTestService::testNode(QString nodeName, bool coreReady)
{
    if (!coreReady) {
        log(QStringLiteral("内核未就绪，无法测试延迟"));
        co_return -1;
    }
    // Set before the callback so that the receiver can mark this node as being tested; the
    // counters of a full test are left alone.
    _currentNode = nodeName;
    notifyProgress();
    const int value = co_await measureValue(nodeName, CoreController::ListenerCheck::now);
    _results.insert(nodeName, value);
    _currentNode.reset();
    notifyProgress();
    co_return value;
}

}  // namespace app
