/*
 * Brings the user's connection up and down around one core and keeps a record of which
 * configuration that core holds. connect() checks the plan, reuses a running core whose
 * fingerprint matches the subscription or else generates a configuration and starts the core with
 * it, then selects the node, starts the listener, sets the system proxy and starts the heartbeat.
 * ensureCoreReady() does the loading alone, so a later connect() can find the core prepared. On
 * success both leave the subscription in the shared state under the core's node names, which is
 * where reconnect() takes it from.
 */
#include "proxy/proxy_connection.h"

#include "log/log.h"
#include "panel/network_service.h"
#include "platform/clock.h"
#include "proxy/clash_config_service.h"
#include "proxy/controller_client.h"
#include "proxy/core_config_loader.h"
#include "proxy/core_controller.h"
#include "proxy/core_service.h"
#include "proxy/custom_rules_service.h"
#include "proxy/delay_test_service.h"
#include "proxy/plan_check.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_choices.h"
#include "proxy/proxy_settings.h"
#include "proxy/system_proxy_service.h"

#include <QCryptographicHash>

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// A std::exception carries no stack, so the log gets the name of its dynamic type, in the
// compiler's own spelling.
QString stackText(const std::exception& error) { return QString::fromLatin1(typeid(error).name()); }

}  // namespace

// The heartbeat's hooks capture this, so the object must stay at its address while they can run.
// They ask through isCoreRunning(), so a controller port taken by another program counts as a lost
// core, not as an exception.
ProxyConnection::ProxyConnection(ProxySharedState& state, Hooks hooks)
    : _state(state)
    , _hooks(std::move(hooks))
    , _heartbeat({
          [this] { return _state.status().state == ProxyState::running; },
          [this] { return isCoreRunning(); },
          [this] { return onCoreLost(); },
      })
{
}

void ProxyConnection::reset()
{
    _heartbeat.reset();
    _pendingSubscription.reset();
}

QCoro::Task<> ProxyConnection::sleep(std::chrono::milliseconds interval)
{
    co_await Clock::instance().sleep(interval);
}

// Two subscriptions match only if nodes, TUN flag, merged rules and port all match. Node ids are
// part of toJson(), so the same nodes with other ids give another fingerprint. The selected node
// and mode are left out because they are put into a running core without a new configuration.
QString ProxyConnection::currentFingerprint(const Subscription& subscription) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const ProxyNode& node : subscription.nodes()) {
        hash.addData(QByteArray::fromStdString(node.toJson().dump()));
        // toJson() leaves the Clash entry out, so a change in a nested option of a YAML node shows
        // only here.
        hash.addData(QByteArray::fromStdString(node.clashEntry().dump()));
    }
    hash.addData(_state.tunEnabled ? "|tun:1" : "|tun:0");
    hash.addData("|rules:");
    hash.addData(CustomRulesService::instance().mergedRules().join(QLatin1Char('\n')).toUtf8());
    hash.addData(QStringLiteral("|port:%1").arg(ProxySettings::mixedPort).toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// --- the configuration the core holds ---

namespace {

// The subscription with its nodes under the names the core knows them by.
Subscription withCoreNames(const Subscription& subscription, const QHash<QString, QString>& coreNames)
{
    if (coreNames.isEmpty())
        return subscription;
    QList<ProxyNode> nodes = subscription.nodes();
    for (ProxyNode& node : nodes) {
        const auto it = coreNames.constFind(node.name());
        if (it == coreNames.constEnd())
            continue;
        // A YAML node holds its name twice, in the field and in the entry, and both must change
        // together. An entry that is not an object (null for share links) stays as it is.
        nlohmann::ordered_json entry = node.clashEntry();
        if (entry.is_object())
            entry["name"] = it->toStdString();
        // Nodes have no setters, so a renamed one is built anew with the same id and replaces the
        // old one in this copy of the list.
        node = ProxyNode(node.id(), *it, node.type(), node.server(), node.port(), node.uuid(), node.cipher(),
                         node.additionalParams(), std::move(entry));
    }
    return Subscription(subscription.id(), subscription.name(), std::move(nodes), subscription.expireDate(),
                        subscription.trafficUsed(), subscription.trafficLimit(), subscription.isActive());
}

}  // namespace

// Records two fingerprints, because callers may come back with either spelling of the names. If
// the core knows node "HK" as "HK-1", loadedFingerprint covers "HK" and loadedCoreNamesFingerprint
// covers "HK-1"; reconnect() passes the stored subscription, which says "HK-1", and still matches.
// Without renames both are equal.
void ProxyConnection::rememberLoadedConfig(const Subscription& generatedFrom)
{
    _state.coreNames = ClashConfigService::instance().renamedNodes();
    _state.loadedFingerprint = currentFingerprint(generatedFrom);
    const Subscription known = withCoreNames(generatedFrom, _state.coreNames);
    _state.loadedCoreNamesFingerprint = _state.coreNames.isEmpty() ? _state.loadedFingerprint : currentFingerprint(known);
    // What the screens list and pick from is what the core knows.
    _state.subscription = known;
}

bool ProxyConnection::holdsConfigOf(const Subscription& subscription) const
{
    // An empty fingerprint means no known configuration, so even a running core is then treated as
    // holding another one.
    if (_state.loadedFingerprint.isEmpty())
        return false;
    const QString fingerprint = currentFingerprint(subscription);
    return fingerprint == _state.loadedFingerprint || fingerprint == _state.loadedCoreNamesFingerprint;
}

Subscription ProxyConnection::asLoaded(const Subscription& subscription) const
{
    // Only the fingerprint under the original names calls for a translation. With "HK" renamed to
    // "HK-1", a subscription that already says "HK-1" has the other fingerprint and passes through
    // unchanged.
    if (_state.coreNames.isEmpty() || currentFingerprint(subscription) != _state.loadedFingerprint)
        return subscription;  // already under the core's names
    return withCoreNames(subscription, _state.coreNames);
}

// --- connect ---

QCoro::Task<> ProxyConnection::loadConfigIntoNewCore(Subscription subscription)
{
    auto& loader = CoreConfigLoader::instance();
    QString generated;
    {
        // The generation may download the rule template through the pre-proxy, whose launch runs
        // inside this operation meanwhile; the core is looked at again once it has finished.
        ProxyOperationGate::GuestWindow window = _state.gate.openToGuests();
        generated = co_await loader.seams().generate(subscription);
        co_await window.close();
    }
    // The file must be written before the core starts. The TUN flag goes in here, after the
    // generation, which is one reason why the fingerprint covers it.
    CoreConfigLoader::saveConfigFile(CoreConfigLoader::postProcessConfig(generated, _state.tunEnabled));
    co_await loader.startCore();
    // Reached only when the start did not throw, so a failed start records no configuration as
    // loaded.
    rememberLoadedConfig(subscription);
    // A pre-proxy that ran in the shared core is gone with it: its health check must not stop or
    // restart the core that now carries the user's connection.
    PreProxyService::instance().onSharedCoreClosed();
}

QCoro::Task<bool> ProxyConnection::connect(Subscription subscription, bool forceReload)
{
    PlanCheckResult plan;
    {
        // The panel request may go through the pre-proxy, whose launch runs inside this operation
        // meanwhile (it would wait for the connect forever otherwise).
        ProxyOperationGate::GuestWindow window = _state.gate.openToGuests();
        plan = co_await PlanCheck::check();
        co_await window.close();
    }
    if (!plan.allowed) {
        plog(QStringLiteral("连接被阻止: %1").arg(plan.message));
        // A refused plan ends as stopped, not as an error, and before the core or the system proxy
        // is touched.
        _state.setStatus({ProxyState::stopped});
        co_return false;
    }
    _state.connectFailureText.reset();
    try {
        _state.setStatus({ProxyState::starting});
        _state.subscription = subscription;
        auto& core = CoreController::instance();

        // The controller's port held by another program fails the connect with a text of its own.
        const bool running = co_await coreAnswers(true);
        // A running core may have been loaded for another subscription, TUN flag, rule set or
        // port; the fingerprint finds that without asking the core.
        const bool stale = running && !holdsConfigOf(subscription);
        if (running && (ProxySettings::portChanged || forceReload || stale)) {
            plog(QStringLiteral("检测到配置需要更新，重新生成配置并重新加载核心..."));
            co_await core.stop();
            // Forgotten before the new load, so that a failure during generation or start does not
            // leave the old configuration on record.
            _state.forgetLoadedConfig();
            co_await loadConfigIntoNewCore(subscription);
            co_await sleep(_state.timings.coreSettle);
            // Cleared only after the load. If that throws, the flag stays set and the next
            // connect() reloads again.
            ProxySettings::portChanged = false;
            plog(QStringLiteral("端口变更已应用，核心已重新加载"));
        } else if (running) {
            plog(QStringLiteral("内核已在运行，直接进行代理连接"));
            // The core may have renamed nodes when it was loaded; the stored subscription must
            // show those names.
            _state.subscription = asLoaded(subscription);
        } else {
            plog(QStringLiteral("内核未运行，开始启动..."));
            _state.forgetLoadedConfig();
            co_await loadConfigIntoNewCore(subscription);
            co_await sleep(_state.timings.coreSettle);
            // A start that returned is not proof enough: after the settling pause the controller
            // has to report a version, or the connect fails.
            if (!co_await coreAnswers(true))
                throw std::runtime_error("Clash核心启动失败或未响应");
            ProxySettings::portChanged = false;
        }
        _state.coreReady = true;

        plog(QStringLiteral("🔄 通知 NetworkService 更新代理配置..."));
        NetworkService::instance().refreshProxyConfig();

        const nlohmann::ordered_json groups = co_await core.getProxies();
        const std::optional<QString> mainGroup = ProxyChoices::findMainGroup(groups);
        if (!mainGroup) {
            plog(QStringLiteral("未找到可用的代理组"));
            throw std::runtime_error("未找到可用的代理组");
        }
        // The selection goes to the main group found above. This result and the listener's are
        // only logged, so a false or an error text here does not end the connect; an exception
        // does.
        const QString changed = co_await core.changeProxy(*mainGroup, ProxyChoices::mapNodeLabel(_state.selectedNode));
        plog(QStringLiteral("步骤2: changeProxy 结果: %1").arg(changed));
        const bool listening = co_await core.startListener();
        plog(QStringLiteral("步骤3: startListener 结果: %1").arg(listening ? u"true" : u"false"));

        // Unlike the two steps before it, this one is required: false is turned into an exception
        // and the status becomes error.
        if (!co_await SystemProxyService::enable())
            throw std::runtime_error("系统代理设置失败");

        // The inner try keeps a mode failure from reaching the outer handler, which would turn a
        // working connection into an error.
        try {
            co_await _hooks.applySelectedMode();
        } catch (const std::exception& error) {
            plog(QStringLiteral("步骤5: 模式应用失败（不影响连接）: %1").arg(errorText(error)));
        }

        startHeartbeat();
        _state.setStatus({ProxyState::running});
        plog(QStringLiteral("✓ 代理连接成功！"));
        co_return true;
    } catch (const std::exception& error) {
        // Only a taken port gives the user a text of its own. For other failures
        // connectFailureText stays empty, as it was reset before the try.
        if (const auto* taken = dynamic_cast<const ControllerPortTaken*>(&error))
            _state.connectFailureText = taken->userText();
        stopHeartbeat();
        _state.setStatus({ProxyState::error});
        plog(QStringLiteral("✗ 代理连接失败: %1").arg(errorText(error)));
        plog(QStringLiteral("堆栈: %1").arg(stackText(error)));
    }
    co_return false;
}

// --- disconnect, reconnect, cleanup ---

QCoro::Task<bool> ProxyConnection::disconnect()
{
    try {
        plog(QStringLiteral("开始断开连接..."));
        // Leaving the running state first also silences a heartbeat tick still waiting for its
        // answer: it checks the state again before it reports a lost core.
        _state.setStatus({ProxyState::stopping});
        stopHeartbeat();
        // The system proxy goes before the listener, so that programs are not left pointing at a
        // port that has closed.
        co_await SystemProxyService::disable();
        co_await CoreService::instance().stopListener();
        // Without TUN the core keeps running with its configuration, and the next connect() can
        // take the short path. With TUN it has to stop to release the interface.
        if (_state.tunEnabled) {
            plog(QStringLiteral("步骤3: TUN 模式，关闭内核以释放 TUN 接口..."));
            co_await CoreController::instance().stop();
            _state.forgetLoadedConfig();
        }
        _state.setStatus({ProxyState::stopped});
        plog(QStringLiteral("✓ 代理已断开连接"));
        co_return true;
    } catch (const std::exception& error) {
        plog(QStringLiteral("✗ 断开连接失败: %1").arg(errorText(error)));
        stopHeartbeat();
        _state.setStatus({ProxyState::error});
    }
    co_return false;
}

QCoro::Task<bool> ProxyConnection::reconnect(bool forceReload)
{
    if (!_state.subscription) {
        plog(QStringLiteral("无法重连：没有当前订阅"));
        co_return false;
    }
    plog(QStringLiteral("开始重连..."));
    co_await disconnect();
    co_await sleep(_state.timings.reconnectPause);
    // cleanup() may have dropped the subscription during the disconnect or the pause, so it is
    // checked again before use.
    if (!_state.subscription)
        co_return false;
    co_return co_await connect(*_state.subscription, forceReload);
}

QCoro::Task<> ProxyConnection::cleanup()
{
    plog(QStringLiteral("清理资源..."));
    _hooks.stopPlanCheck();
    stopHeartbeat();
    if (_state.status().state == ProxyState::running) {
        co_await disconnect();
    } else if (_state.status().state == ProxyState::error) {
        // The core may be dead; the system proxy must not keep pointing at its port.
        co_await SystemProxyService::disable();
    }
    // A core that fails to stop is only logged; the records below must be cleared all the same.
    try {
        plog(QStringLiteral("关闭桌面内核进程..."));
        co_await CoreController::instance().stop();
        PreProxyService::instance().onSharedCoreClosed();
    } catch (const std::exception& error) {
        plog(QStringLiteral("关闭内核失败: %1").arg(errorText(error)));
    }
    _state.forgetLoadedConfig();
    _state.subscription.reset();
    DelayTestService::instance().clearResults();
    NetworkService::instance().refreshProxyConfig();
    _state.notifyChanged();
    plog(QStringLiteral("✅ 资源已清理"));
}

// --- liveness, heartbeat ---

QCoro::Task<bool> ProxyConnection::isCoreRunning()
{
    co_return co_await coreAnswers(false);
}

QCoro::Task<bool> ProxyConnection::coreAnswers(bool failOnPortTaken)
{
    // The exception is kept and thrown after both try blocks, since the outer handler would
    // otherwise catch it and turn it into false.
    std::optional<ControllerPortTaken> taken;
    bool running = false;
    try {
        if (co_await CoreController::instance().isConnected()) {
            try {
                const QString version = co_await ControllerClient().getVersion();
                // An empty version counts as no answer, even though the request itself succeeded.
                running = !version.isEmpty();
            } catch (const ControllerPortTaken& error) {
                plog(QStringLiteral("桌面平台 API 检查失败: %1").arg(errorText(error)));
                taken = error;
            } catch (const std::runtime_error& error) {
                plog(QStringLiteral("桌面平台 API 检查失败: %1").arg(errorText(error)));
            }
        }
    } catch (const std::exception& error) {
        plog(QStringLiteral("检查Clash运行状态失败: %1").arg(errorText(error)));
    }
    if (taken && failOnPortTaken)
        throw *taken;
    co_return running;
}

void ProxyConnection::startHeartbeat() { _heartbeat.start(_state.timings.heartbeat); }

void ProxyConnection::stopHeartbeat() { _heartbeat.stop(); }

bool ProxyConnection::isHeartbeatActive() const { return _heartbeat.isActive(); }

QCoro::Task<> ProxyConnection::onCoreLost()
{
    plog(QStringLiteral("💔 心跳检测失败：内核无响应"));
    // Set before the first wait, so that further heartbeat timeouts see a connection that is not
    // running and do nothing.
    _state.setStatus({ProxyState::error});
    // The core is gone: nothing may keep pointing at its port, and its configuration is lost.
    _state.forgetLoadedConfig();
    co_await SystemProxyService::disable();
    NetworkService::instance().refreshProxyConfig();
}

// --- plan refused, native VPN ---

QCoro::Task<> ProxyConnection::endRefusedConnection()
{
    if (_state.status().state == ProxyState::running) {
        plog(QStringLiteral("正在断开连接..."));
        co_await disconnect();
        // disconnect() can end in error; a refused plan is shown as stopped either way.
        _state.setStatus({ProxyState::stopped});
    }
}

// Only a report that contradicts the current state has an effect. A repeated start while running
// does not restart the heartbeat, and a stop during disconnect() leaves its stopping state alone.
void ProxyConnection::onNativeVpnStateChanged(bool started)
{
    plog(QStringLiteral("收到 native VPN 状态变化: %1").arg(started ? QStringLiteral("运行中") : QStringLiteral("已停止")));
    if (!started && _state.status().state == ProxyState::running) {
        stopHeartbeat();
        _state.setStatus({ProxyState::stopped});
    } else if (started && _state.status().state != ProxyState::running) {
        _state.setStatus({ProxyState::running});
        startHeartbeat();
    }
}

// --- ensure core ready ---

QCoro::Task<bool> ProxyConnection::ensureCoreReady(Subscription subscription)
{
    _state.subscription = subscription;
    if (_state.coreReady && holdsConfigOf(subscription)) {
        _state.subscription = asLoaded(subscription);
        _state.notifyChanged();
        plog(QStringLiteral("内核已就绪"));
        co_return true;
    }
    _state.notifyChanged();
    // Read before the load, because the callback sets coreReady and would hide whether a core was
    // in use before.
    const bool wasReady = _state.coreReady;
    // The callback captures nothing but `this`: GCC 12 destroys a temporary argument of an awaited
    // coroutine call twice, which freed a captured text still in use.
    _pendingSubscription = subscription;
    const bool ok = co_await CoreConfigLoader::instance().loadIntoCore(subscription, &_state.gate, [this] {
        _state.coreReady = true;
        // reset() may have emptied it while the load was under way.
        if (_pendingSubscription)
            rememberLoadedConfig(*_pendingSubscription);
        // The user's configuration has replaced the pre-proxy's in the shared core (see above).
        PreProxyService::instance().onSharedCoreClosed();
    });
    _pendingSubscription.reset();
    if (!ok)
        co_return false;
    _state.notifyChanged();  // the nodes may carry the core's names now
    // Needed only for a live connection. A failure here is logged and the result stays true, since
    // the configuration itself is loaded.
    if (wasReady && _state.status().state == ProxyState::running) {
        // The running connection keeps its node and mode in the new configuration.
        try {
            co_await _hooks.applySelectedNode();
            co_await _hooks.applySelectedMode();
        } catch (const std::exception& error) {
            plog(QStringLiteral("重新应用节点与模式失败: %1").arg(errorText(error)));
        }
    }
    co_return true;
}

}  // namespace app
