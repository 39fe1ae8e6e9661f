/*
 * Runs the shared core with a one-node configuration and replaces the node when it stops
 * answering. start lets one launch through at a time; startOnce checks whether something serves
 * already, takes the proxy service's gate, picks a node if there is none, writes the configuration
 * and hands it to startCore. A successful launch arms the health timer, and repeated failures lead
 * through healthCheck to switchNode, which stops the core and starts it with the next backup. The
 * running flag, current node and backups are shared by these coroutines and can change during an
 * await, so they are tested again after waiting for the gate.
 */
#include "proxy/pre_proxy_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "proxy/core_config_loader.h"
#include "proxy/core_controller.h"
#include "proxy/desktop_core_service.h"
#include "proxy/pre_proxy_config_text.h"
#include "proxy/proxy_service.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QTcpSocket>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace app {

namespace {

void plog(const QString& message) { logLine(u"PreProxyService", message); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The paths are in the core home, which the path getters make private when missing.
void writeText(const QString& path, const QString& text) { PrivateFiles::writeFile(path, text.toUtf8()); }

}  // namespace

PreProxyService& PreProxyService::instance()
{
    // Created on the first call and never deleted, so it takes no part in destruction order at
    // exit. The status type is registered first, which queued connections to statusChanged need.
    static PreProxyService* service = [] {
        qRegisterMetaType<app::PreProxyStatus>();
        return new PreProxyService();
    }();
    return *service;
}

// Resets this object's own state only; a core that runs is not stopped here.
void PreProxyService::reset()
{
    cancelHealthTimer();
    _isRunning = false;
    _startInProgress = false;
    _currentNode.reset();
    _backupNodes.clear();
    _failureCount = 0;
    _launcher = nullptr;
    _probe = nullptr;
    _timings = {};
}

bool PreProxyService::isEnabled()
{
    const PreProxyConfig config = AppConfigService::preProxyConfig();
    return config.enabled && !config.nodes.isEmpty();
}

bool PreProxyService::isForced()
{
    const PreProxyConfig config = AppConfigService::preProxyConfig();
    return config.forced && config.enabled && !config.nodes.isEmpty();
}

int PreProxyService::port() { return ProxyService::mixedPort + 1; }

nlohmann::ordered_json PreProxyService::nodeToProxyMap(const PreProxyNode& node)
{
    return PreProxyConfigText::nodeToProxyMap(node);
}

std::optional<QString> PreProxyService::buildConfig() const
{
    return PreProxyConfigText::buildConfig(AppConfigService::preProxyConfig().nodes, _currentNode, ProxyService::mixedPort);
}

namespace {

// Needs both answers: a proxy service that reports a ready core is not enough while the desktop
// core service has no connection.
bool coreHoldsUserConfig()
{
    return ProxyService::instance().isCoreReady() && DesktopCoreService::instance().isConnected();
}

}  // namespace

bool PreProxyService::isServing() const { return _isRunning || coreHoldsUserConfig(); }

int PreProxyService::servingPort()
{
    return ProxyService::instance().isCoreReady() ? ProxyService::mixedPort : port();
}

bool PreProxyService::isHealthCheckActive() const { return _healthTimer && _healthTimer->isActive(); }

QCoro::Task<bool> PreProxyService::portAnswers(int port, std::chrono::milliseconds timeout, QString* error)
{
    QTcpSocket socket;
    // The test must reach the local port itself; a proxy set for the whole application would
    // otherwise be asked to make the connection.
    socket.setProxy(QNetworkProxy::NoProxy);
    const bool answered =
        co_await qCoro(socket).connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port), QIODevice::ReadWrite, timeout);
    // A connect that merely ran out of time leaves the socket's error at its initial
    // UnknownSocketError, whose text would say nothing useful, so the time-out gets its own words.
    if (!answered && error)
        *error = socket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("连接超时") : socket.errorString();
    // Drops the connection at once instead of waiting for an orderly close; accepting it was the
    // whole test.
    socket.abort();
    co_return answered;
}

QCoro::Task<int> PreProxyService::probeLatency(QString server, int port, std::chrono::milliseconds timeout)
{
    try {
        // The range is tested before the cast to quint16, where 65536 would wrap to 0.
        if (server.isEmpty() || port < 1 || port > 65535)
            co_return -1;
        // The stopwatch runs before the connect call, so for a server given by name the lookup
        // counts towards its latency.
        QElapsedTimer stopwatch;
        stopwatch.start();
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        const bool connected = co_await qCoro(socket).connectToHost(server, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol, timeout);
        const qint64 elapsed = stopwatch.elapsed();
        socket.abort();
        // Failure, time-out and exceptions all end as -1, so callers need just one test, ms >= 0,
        // and a broken node cannot interrupt the collection of the others' results.
        co_return connected ? int(elapsed) : -1;
    } catch (...) {
    }
    co_return -1;
}

QCoro::Task<int> PreProxyService::probe(QString server, int port)
{
    if (_probe) {
        const LatencyProbe given = _probe;  // a copy: the seam may be replaced while it runs
        co_return co_await given(std::move(server), port);
    }
    co_return co_await probeLatency(std::move(server), port, _timings.probe);
}

QCoro::Task<bool> PreProxyService::start()
{
    // A second caller does not launch anything; it sleeps until the first one emits startFinished
    // and takes over that result.
    if (_startInProgress) {
        const bool started = co_await qCoro(this, &PreProxyService::startFinished);
        co_return started;
    }
    _startInProgress = true;
    const bool started = co_await startOnce();
    // Cleared before the signal, so a waiter that calls start again after waking begins a new
    // attempt instead of waiting for a signal that has already gone out.
    _startInProgress = false;
    emit startFinished(started);
    co_return started;
}

QCoro::Task<bool> PreProxyService::alreadyServing()
{
    // Awaited results are named locals here: GCC 12 resumed this coroutine into freed memory when the
    // awaited call stood in the condition.
    if (_isRunning) {
        // The flag alone is not believed: the core may have died without this object being told.
        const bool answered = co_await portAnswers(port(), _timings.runningPortCheck);
        if (answered) {
            plog(QStringLiteral("✅ 内核已在运行，端口验证通过"));
            co_return true;
        }
        plog(QStringLiteral("⚠️ 内核标记为运行但端口不可用，重新启动"));
        _isRunning = false;
        // The timer belongs to the run that just proved dead; the next successful launch arms a
        // new one.
        cancelHealthTimer();
    }
    // The shared core holds the user's full configuration: it carries the module's requests on the
    // mixed port, and relaunching it with the pre-proxy configuration would end the user's connection.
    if (coreHoldsUserConfig()) {
        plog(QStringLiteral("✅ 内核已运行用户配置，不重新启动前置代理内核"));
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> PreProxyService::startOnce()
{
    if (!isEnabled()) {
        plog(QStringLiteral("⚠️ 前置代理未启用"));
        co_return false;
    }
    const bool served = co_await alreadyServing();
    if (served)
        co_return true;
    // The launch replaces whatever core runs, so it takes the proxy service's gate: it waits for the
    // operation on the core that runs now, or runs inside it while that operation waits for a panel
    // request or a download that may itself need the pre-proxy. What the awaited operation left may
    // serve already.
    ProxyService& proxy = ProxyService::instance();
    // Read before waiting for the gate, because afterwards the other operation may be over and the
    // answer would be lost.
    const bool contended = proxy.isOperationRunning();
    // The turn stays in a local until the coroutine ends, so it covers node selection, writing the
    // file and the whole launch.
    const ProxyOperationGate::Turn turn = co_await proxy.enterCoreLaunch("启动前置代理");
    if (!turn)
        co_return false;
    if (contended) {
        // Repeated only after contention: the operation that held the core may have left the
        // user's configuration loaded, and launching now would replace it.
        const bool servedNow = co_await alreadyServing();
        if (servedNow)
            co_return true;
    }
    const PreProxyConfig config = AppConfigService::preProxyConfig();
    // Selection runs only while no node is chosen. After switchNode or an earlier start the
    // present choice is kept, so a restart does not probe again and undo the switch.
    if (!_currentNode && !config.nodes.isEmpty()) {
        plog(QStringLiteral("📊 首次启动，执行节点测速选优..."));
        co_await selectBestNode();
    }
    publish(PreProxyStatus::starting);
    plog(QStringLiteral("🚀 启动前置代理内核..."));
    try {
        const std::optional<QString> text = buildConfig();
        if (!text) {
            plog(QStringLiteral("❌ 生成配置失败"));
            publish(PreProxyStatus::failed);
            co_return false;
        }
        const QString path = CoreConfigLoader::preProxyConfigFilePath();
        writeText(path, *text);
        plog(QStringLiteral("✅ 配置已保存: %1").arg(path));
        if (_launcher) {
            // Copied for the same reason as the probe: the setter may replace the member while the
            // launcher is suspended. A given launcher also skips the port test, and its result
            // alone decides the running state.
            const CoreLauncher launcher = _launcher;
            const bool started = co_await launcher();
            _isRunning = started;
            if (!started) {
                publish(PreProxyStatus::failed);
                co_return false;
            }
            publish(PreProxyStatus::running);
            startHealthTimer();
            co_return true;
        }
        // Awaited inside the try block; returning the task unawaited would let its exceptions pass
        // this handler.
        co_return co_await startCore(path);
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 启动内核失败: %1").arg(errorText(error)));
        plog(QStringLiteral("堆栈: %1").arg(QString::fromLatin1(typeid(error).name())));
        publish(PreProxyStatus::failed);
    }
    co_return false;
}

// Brings the core up in a fixed order: copy the text to the core's configuration path, start and
// initialise the core, load the configuration, open the listener, pause, then test the port.
// Failures are published as failed and returned as false.
QCoro::Task<bool> PreProxyService::startCore(QString preProxyPath)
{
    try {
        plog(QStringLiteral("📡 桌面平台: 启动核心进程..."));
        QFile source(preProxyPath);
        if (!source.open(QIODevice::ReadOnly))
            throw std::runtime_error(source.errorString().toStdString());
        const QString text = QString::fromUtf8(source.readAll());
        source.close();
        const QString configPath = CoreConfigLoader::configFilePath();
        // The core is pointed at the general configuration path, so the pre-proxy text replaces
        // what was stored there.
        writeText(configPath, text);

        auto& core = CoreController::instance();
        co_await core.start();
        co_await core.initClash();
        QString setupError;
        // A refusal by reply and a refusal by exception are folded into one text, where empty
        // means success. An exception with an empty message would therefore pass for success,
        // which the fixed text prevents.
        try {
            setupError = co_await core.setupConfig(configPath);
        } catch (const std::exception& error) {
            setupError = errorText(error);
            if (setupError.isEmpty())
                setupError = QStringLiteral("setupConfig 无响应");
        }
        plog(QStringLiteral("📡 setupConfig 结果: %1").arg(setupError));
        if (!setupError.isEmpty()) {
            plog(QStringLiteral("❌ setupConfig 失败: %1").arg(setupError));
            publish(PreProxyStatus::failed);
            co_return false;
        }
        bool listening = false;
        // The listener's answer is logged but does not end the start; whether the port accepts a
        // connection decides below.
        try {
            listening = co_await core.startListener();
        } catch (const std::exception&) {
            listening = false;
        }
        plog(QStringLiteral("📡 startListener 结果: %1").arg(listening ? u"true" : u"false"));
        // Gives the listener time to bind before the port is tried.
        co_await Clock::instance().sleep(_timings.settle);

        QString portError;
        if (!co_await portAnswers(port(), _timings.startedPortCheck, &portError)) {
            plog(QStringLiteral("❌ 端口 %1 不可用: %2").arg(port()).arg(portError));
            publish(PreProxyStatus::failed);
            co_return false;
        }
        plog(QStringLiteral("✅ 端口 %1 验证通过").arg(port()));
        // The core was loaded from the other path, so this copy has served its purpose. Failing to
        // delete it is logged and does not undo a start that works.
        if (QFile::exists(preProxyPath)) {
            if (QFile::remove(preProxyPath))
                plog(QStringLiteral("🗑️ 已删除前置代理配置文件"));
            else
                plog(QStringLiteral("⚠️ 清理配置文件失败: 无法删除 %1").arg(preProxyPath));
        }
        // Set after the port has answered, so every earlier exit leaves the flag false and no
        // health timer armed.
        _isRunning = true;
        publish(PreProxyStatus::running);
        startHealthTimer();
        plog(QStringLiteral("✅ 桌面内核已启动，端口: %1").arg(port()));
        co_return true;
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 桌面内核启动失败: %1").arg(errorText(error)));
        publish(PreProxyStatus::failed);
    }
    co_return false;
}

// Leaves the chosen node in _currentNode and the fallbacks, best first, in _backupNodes. With no
// nodes both end up empty; a single node is taken without a probe, since there is nothing to
// compare.
QCoro::Task<> PreProxyService::selectBestNode()
{
    // A copy of the list, so the indexes used below still match after the awaits even if the
    // configuration changes meanwhile.
    const QList<PreProxyNode> nodes = AppConfigService::preProxyConfig().nodes;
    if (nodes.isEmpty()) {
        plog(QStringLiteral("⚠️ 无可用的前置代理节点"));
        _currentNode.reset();
        _backupNodes.clear();
        co_return;
    }
    if (nodes.size() == 1) {
        _currentNode = nodes.first();
        _backupNodes.clear();
        plog(QStringLiteral("✅ 单节点模式: %1").arg(nodes.first().name));
        co_return;
    }
    plog(QStringLiteral("🔍 开始测试 %1 个节点延迟...").arg(nodes.size()));
    // All probes run at once (tasks start eagerly); the results are collected in order.
    std::vector<QCoro::Task<int>> probes;
    // Since the probes overlap, the wait is about that of the slowest node, not the sum of all.
    for (const PreProxyNode& node : nodes)
        probes.push_back(probe(node.server, node.port));
    QList<int> results;
    for (auto& probe : probes)
        results << co_await std::move(probe);
    // Holds indexes into nodes and results, reachable nodes only.
    QList<int> order;
    for (int i = 0; i < nodes.size(); ++i) {
        const int ms = results.at(i);
        plog(QStringLiteral("  - %1: %2").arg(nodes.at(i).name, ms >= 0 ? QStringLiteral("✅ %1ms").arg(ms) : QStringLiteral("❌ 超时")));
        if (ms >= 0)
            order << i;
    }
    // Results of 80, -1, 30 and 80 ms give the order 0, 2, 3 and after sorting 2, 0, 3: node 2
    // becomes current, 0 and 3 are backups and node 1 is left out. The stable sort keeps
    // configured order between equal times.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return results.at(a) < results.at(b); });
    _backupNodes.clear();
    if (!order.isEmpty()) {
        _currentNode = nodes.at(order.first());
        for (int i = 1; i < order.size(); ++i)
            _backupNodes << nodes.at(order.at(i));
        plog(QStringLiteral("✅ 最优节点: %1 (%2ms)").arg(_currentNode->name).arg(results.at(order.first())));
        if (!_backupNodes.isEmpty())
            plog(QStringLiteral("📋 备用节点: %1 个").arg(_backupNodes.size()));
        co_return;
    }
    plog(QStringLiteral("⚠️ 所有节点测速失败，使用第一个节点"));
    // With no measurement to go by, configured order stands in for speed, and here the unreachable
    // nodes do stay as backups.
    _currentNode = nodes.first();
    _backupNodes = nodes.mid(1);
}

void PreProxyService::startHealthTimer()
{
    // Replaces an older timer, so at most one drives the health check.
    cancelHealthTimer();
    _healthTimer = Clock::instance().createTimer();
    connect(_healthTimer.get(), &ClockTimer::timeout, this, [this] { healthCheck(); });
    _healthTimer->start(_timings.healthInterval, false);
}

void PreProxyService::cancelHealthTimer()
{
    if (_healthTimer) {
        _healthTimer->stop();
        // This can run inside the timer's own timeout signal, through healthCheck, switchNode and
        // stop. Deleting the sender there would destroy it while it is still emitting, so deletion
        // waits for the event loop, and release leaves the member null at once.
        _healthTimer.release()->deleteLater();
    }
}

QCoro::Task<> PreProxyService::healthCheck()
{
    if (!_isRunning || !_currentNode)
        co_return;
    const int ms = co_await probe(_currentNode->server, _currentNode->port);
    if (ms >= 0) {
        // One success clears the count, so only failures in a row matter: fail, fail, success,
        // fail leaves it at 1, not 3.
        _failureCount = 0;
        co_return;
    }
    plog(QStringLiteral("健康检查失败，尝试切换节点"));
    ++_failureCount;
    plog(QStringLiteral("⚠️ 节点失败计数: %1/%2").arg(_failureCount).arg(kMaxFailures));
    if (_failureCount >= kMaxFailures) {
        plog(QStringLiteral("🔄 达到最大失败次数，尝试切换节点..."));
        co_await switchNode();
    }
}

QCoro::Task<bool> PreProxyService::switchNode()
{
    if (_backupNodes.isEmpty()) {
        plog(QStringLiteral("❌ 无备用节点可切换"));
        co_return false;
    }
    const QString previous = _currentNode ? _currentNode->name : QString();
    // The node moves out of the backup list and the previous one is not put back, so each switch
    // shortens the list until a new selection fills it.
    _currentNode = _backupNodes.takeFirst();
    _failureCount = 0;
    plog(QStringLiteral("🔄 切换节点: %1 → %2").arg(previous, _currentNode->name));
    // Without a running core the choice is enough; the next start builds its configuration from
    // it.
    if (!_isRunning)
        co_return true;
    {
        // Stopping the shared core is the first step of the new node's launch: not while an
        // operation of the proxy service uses the core.
        const ProxyOperationGate::Turn turn = co_await ProxyService::instance().enterCoreLaunch("切换前置代理节点");
        if (!turn)
            co_return false;
        if (!_isRunning)
            co_return true;  // that operation replaced the core; the next start uses the new node
        // The turn ends with this block, before start asks for one of its own.
        co_await stop();
    }
    co_return co_await start();
}

QCoro::Task<> PreProxyService::stop()
{
    if (!_isRunning)
        co_return;
    plog(QStringLiteral("🛑 停止前置代理内核..."));
    try {
        co_await CoreController::instance().stop();
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 停止内核失败: %1").arg(errorText(error)));
        // The core may still be running, so the flag and the health timer stay as they were.
        co_return;
    }
    cancelHealthTimer();
    _isRunning = false;
    publish(PreProxyStatus::ready);
    plog(QStringLiteral("✅ 内核已停止"));
}

void PreProxyService::onSharedCoreClosed()
{
    // Without a pre-proxy run the closed core was not ours, and no status is published.
    if (!_isRunning)
        return;
    plog(QStringLiteral("🔄 外部关闭了共享核心，重置前置代理状态"));
    // Same end state as stop, minus the call to the core, which is already down. The current node
    // survives, so the next start reuses it without probing.
    _isRunning = false;
    cancelHealthTimer();
    publish(PreProxyStatus::ready);
}

}  // namespace app
