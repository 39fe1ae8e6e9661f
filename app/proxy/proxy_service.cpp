/*
 * Joins the connection, the node, mode and TUN choices, the plan check and the silent start into
 * one object: a call goes to the part that does the work, and the parts reach each other through
 * callbacks given in the constructor. The operations that must not overlap first take a turn at
 * the gate in the shared state, keep it until the part's coroutine ends, and do nothing when the
 * turn comes back empty. Delay tests go to their own service without a turn. Changes of the shared
 * state come back out as this object's signals.
 */
#include "proxy/proxy_service.h"

#include "log/log.h"
#include "panel/token_service.h"
#include "proxy/delay_test_service.h"

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

}  // namespace

// The callbacks go to the parts, not to this class's own connect() and disconnect(): those take
// the gate, so a part calling them inside a turn would wait for the very turn it runs in and never
// go on. The callback given to _planCheck uses _connection, which is built later, so a part must
// store its callbacks and not call them during construction.
ProxyService::ProxyService()
    : _planCheck([this] { return _connection.endRefusedConnection(); })
    , _connection(_state, {
          [this] { return _choices.applyNodeToCore(_state.selectedNode); },
          [this] { return _choices.applyModeToCore(_state.selectedMode); },
          [this] { stopSubscriptionCheckTimer(); },
      })
    , _choices(_state, {
          [this] { return _connection.disconnect(); },
          [this](Subscription subscription) { return _connection.connect(std::move(subscription), false); },
      })
    , _silentStart({
          [this] { _state.forgetLoadedFingerprints(); },
          [this] { notifyPreProxyPortReady(); },
      })
{
    // Lets queued signal connections carry the status value.
    qRegisterMetaType<app::ProxyStatus>();
    // What the parts change reaches the listeners as this service's own signals.
    QObject::connect(&_state, &ProxySharedState::changed, this, &ProxyService::changed);
    QObject::connect(&_state, &ProxySharedState::statusChanged, this, &ProxyService::statusChanged);
}

ProxyService& ProxyService::instance()
{
    // Never deleted, so its destructor does not run at exit, when the Qt application object may
    // already be gone.
    static ProxyService* service = new ProxyService();
    return *service;
}

void ProxyService::reset()
{
    stopHeartbeat();
    stopSubscriptionCheckTimer();
    _state.reset();
    _connection.reset();
    // Last, and its wake-up comes from the event loop, so callers that waited get their empty
    // turns when the other resets here are done. An operation already running is not stopped by
    // this line; its turn merely loses its hold on the gate.
    _state.gate.reset();
}

void ProxyService::setStatus(ProxyStatus status) { _state.setStatus(status); }

void ProxyService::setCoreReady(bool ready) { _state.setCoreReady(ready); }

void ProxyService::resetCoreReady()
{
    setCoreReady(false);
    plog(QStringLiteral("🔄 内核就绪状态已重置"));
}

// --- init ---

QCoro::Task<> ProxyService::init()
{
    co_await restoreState();
    plog(QStringLiteral("桌面平台内核将在连接时初始化"));
    // Checked once: after a later login this method does not look again, so the timer has to be
    // started by another call.
    if (co_await isLoggedIn())
        startSubscriptionCheckTimer();
    else
        plog(QStringLiteral("用户未登录，跳过订阅检查定时器"));
}

// --- the connection ---

// Each operation on the core waits for its turn at the gate, so that a second caller never starts or
// stops a core while another operation runs; the parts call each other directly inside one turn.

QCoro::Task<bool> ProxyService::connect(Subscription subscription, bool forceReload)
{
    // The turn must be a named local: it lives in the coroutine frame across the co_await below,
    // and its destructor opens the gate on return or exception. Discarding the result would open
    // the gate at once. The subscription is taken by value because the wait may outlast the
    // caller's object.
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("连接");
    // Here false means that the gate was reset during the wait and nothing was tried.
    if (!turn)
        co_return false;
    co_return co_await _connection.connect(std::move(subscription), forceReload);
}

QCoro::Task<bool> ProxyService::disconnect()
{
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("断开连接");
    if (!turn)
        co_return false;
    co_return co_await _connection.disconnect();
}

QCoro::Task<bool> ProxyService::reconnect(bool forceReload)
{
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("重连");
    if (!turn)
        co_return false;
    co_return co_await _connection.reconnect(forceReload);
}

QCoro::Task<> ProxyService::cleanup()
{
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("清理资源");
    if (!turn)
        co_return;
    co_await _connection.cleanup();
}

QCoro::Task<bool> ProxyService::ensureCoreReady(Subscription subscription)
{
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("加载内核配置");
    if (!turn)
        co_return false;
    co_return co_await _connection.ensureCoreReady(std::move(subscription));
}

// Takes no turn, so the answer may come from the middle of an operation that is about to change
// it.
QCoro::Task<bool> ProxyService::isCoreRunning() { return _connection.isCoreRunning(); }

void ProxyService::startHeartbeat() { _connection.startHeartbeat(); }

void ProxyService::stopHeartbeat() { _connection.stopHeartbeat(); }

bool ProxyService::isHeartbeatActive() const { return _connection.isHeartbeatActive(); }

void ProxyService::onNativeVpnStateChanged(bool started) { _connection.onNativeVpnStateChanged(started); }

// --- hourly plan check ---

void ProxyService::startSubscriptionCheckTimer() { _planCheck.start(_state.timings.subscriptionCheck); }

void ProxyService::stopSubscriptionCheckTimer() { _planCheck.stop(); }

bool ProxyService::isSubscriptionCheckActive() const { return _planCheck.isActive(); }

QCoro::Task<> ProxyService::runSubscriptionCheck() { return _planCheck.run(); }

// --- node, mode and TUN ---

QCoro::Task<> ProxyService::restoreState() { return _choices.restoreState(); }

QCoro::Task<> ProxyService::saveState() { return _choices.saveState(); }

// Unlike a mode or TUN change, a node change takes no turn and can run while an operation is
// suspended.
QCoro::Task<> ProxyService::setSelectedNode(QString label) { return _choices.setSelectedNode(std::move(label)); }

QCoro::Task<> ProxyService::applyNodeToCore(QString label) { return _choices.applyNodeToCore(std::move(label)); }

QCoro::Task<> ProxyService::setSelectedMode(QString label)
{
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("切换模式");
    if (!turn)
        co_return;
    co_await _choices.setSelectedMode(std::move(label));
}

QCoro::Task<> ProxyService::applyModeToCore(QString label) { return _choices.applyModeToCore(std::move(label)); }

QCoro::Task<> ProxyService::setTunEnabled(bool enabled)
{
    // A disconnect and connect made through the constructor's callbacks during this change share
    // this one turn, so no other gated operation can slip in between them.
    const ProxyOperationGate::Turn turn = co_await _state.gate.enter("切换 TUN");
    if (!turn)
        co_return;
    co_await _choices.setTunEnabled(enabled);
}

// --- delay tests ---

QHash<QString, int> ProxyService::delayResults() const { return DelayTestService::instance().results(); }
bool ProxyService::isDelayTesting() const { return DelayTestService::instance().isTesting(); }
std::optional<QString> ProxyService::testingNode() const { return DelayTestService::instance().currentNode(); }
int ProxyService::delayTestTotal() const { return DelayTestService::instance().totalCount(); }
int ProxyService::delayTestDone() const { return DelayTestService::instance().doneCount(); }

void ProxyService::clearDelayResults()
{
    DelayTestService::instance().clearResults();
    // The results live outside _state, whose signals are the ones forwarded, so listeners must be
    // told here.
    emit changed();
}

QCoro::Task<bool> ProxyService::testAllDelays(QList<ProxyNode> nodes)
{
    const bool result = co_await DelayTestService::instance().testAll(std::move(nodes), _state.coreReady);
    // Sent once, after the whole run; an exception from testAll skips it.
    emit changed();
    co_return result;
}

QCoro::Task<int> ProxyService::testNodeDelay(ProxyNode node)
{
    const int delay = co_await DelayTestService::instance().testNode(std::move(node), _state.coreReady);
    emit changed();
    co_return delay;
}

}  // namespace app
