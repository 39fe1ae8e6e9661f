/*
 * Applies the user's node, mode and TUN choices to the core and keeps them in secure storage.
 * While the proxy runs, a node or mode goes to the core first, and the shared state and the store
 * follow only if the core took it; otherwise the choice is just recorded. TUN works the other way
 * round: it is stored first, and a running core is then stopped and reconnected through the hooks.
 * restoreState reads the same keys back and fills in defaults for missing ones.
 */
#include "proxy/proxy_choices.h"

#include "config/secure_storage.h"
#include "log/log.h"
#include "platform/clock.h"
#include "proxy/core_controller.h"
#include "proxy/custom_rules_service.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Gives the type in lower case so that "Selector" and "selector" compare equal. A missing type
// gives an empty text, and a type that is not a string gives its JSON form, so neither matches a
// group kind and neither throws.
QString groupType(const nlohmann::ordered_json& group)
{
    const auto it = group.find("type");
    if (it == group.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>()).toLower();
    return QString::fromStdString(it->dump()).toLower();
}

}  // namespace

ProxyChoices::ProxyChoices(ProxySharedState& state, Hooks hooks)
    : _state(state)
    , _hooks(std::move(hooks))
{
}

// The automatic choice is the one label whose name in the core differs; any other label is passed
// on unchanged.
QString ProxyChoices::mapNodeLabel(const QString& label)
{
    return label == QStringLiteral("自动选择") ? QStringLiteral("♻️ 自动选择") : label;
}

QString ProxyChoices::modeWord(const QString& label)
{
    if (label == QStringLiteral("全局"))
        return QStringLiteral("global");
    if (label == QStringLiteral("直连"))
        return QStringLiteral("direct");
    // The default "智能" ends here, and so does any label not known above.
    return QStringLiteral("rule");
}

// Finds the group whose selection decides the user's node. Groups GLOBAL, Streaming, Proxy and
// PROXY, all selectors, give PROXY: GLOBAL is excluded, and the preferred names are tried in their
// own order, not the core's.
std::optional<QString> ProxyChoices::findMainGroup(const nlohmann::ordered_json& groups)
{
    if (!groups.is_object())
        return std::nullopt;
    static const QStringList preferred = {QStringLiteral("Vemra"), QStringLiteral("V2Board"), QStringLiteral("PROXY"),
                                          QStringLiteral("Proxy")};
    QStringList candidates;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (!it.value().is_object())
            continue;
        const QString type = groupType(it.value());
        // Both spellings are accepted: "select" is the word used in configuration files,
        // "selector" the one the core reports.
        if (type != QStringLiteral("selector") && type != QStringLiteral("select"))
            continue;
        const QString name = QString::fromStdString(it.key());
        // GLOBAL is a selector too, but it is used in global mode and is handled by
        // applyModeToCore.
        if (name == QStringLiteral("GLOBAL"))
            continue;
        candidates << name;
    }
    for (const QString& name : preferred)
        if (candidates.contains(name))
            return name;
    if (candidates.isEmpty())
        return std::nullopt;
    // No known name matched, so the first selector in the core's order is taken.
    return candidates.first();
}

QCoro::Task<nlohmann::ordered_json> ProxyChoices::getProxyGroups()
{
    try {
        co_return co_await CoreController::instance().getProxies();
    } catch (const std::exception& error) {
        plog(QStringLiteral("获取代理组信息失败: %1").arg(errorText(error)));
    }
    // A failed request looks the same as a core without groups; findMainGroup then finds nothing
    // and the caller keeps its default group.
    co_return nlohmann::ordered_json::object();
}

// --- restore and save ---

QCoro::Task<> ProxyChoices::restoreState()
{
    // The keys are read one after another. If a read throws, the values after it keep what they
    // had, and listeners are still notified below.
    try {
        const std::optional<QString> node = co_await secureRead(QStringLiteral("selected_node"));
        _state.selectedNode = node.value_or(QStringLiteral("自动选择"));
        const std::optional<QString> mode = co_await secureRead(QStringLiteral("selected_mode"));
        _state.selectedMode = mode.value_or(QStringLiteral("智能"));
        const std::optional<QString> tun = co_await secureRead(QStringLiteral("proxy_tun_enabled"));
        // Anything but the exact text "true", a missing entry included, means off.
        _state.tunEnabled = tun && *tun == QStringLiteral("true");
        co_await CustomRulesService::instance().init();
        plog(QStringLiteral("🔄 状态已恢复: 节点=%1, 模式=%2, TUN=%3")
                 .arg(_state.selectedNode, _state.selectedMode, _state.tunEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 恢复状态失败: %1").arg(errorText(error)));
    }
    _state.notifyChanged();
}

QCoro::Task<> ProxyChoices::saveState()
{
    try {
        co_await secureWrite(QStringLiteral("selected_node"), _state.selectedNode);
        co_await secureWrite(QStringLiteral("selected_mode"), _state.selectedMode);
    } catch (const std::exception& error) {
        // Storage trouble is logged and not passed on: the choice stays in effect for this session
        // and is only lost at the next restore.
        appLog(QStringLiteral("保存状态失败: %1").arg(errorText(error)));
    }
}

// --- node ---

QCoro::Task<> ProxyChoices::setSelectedNode(QString label)
{
    if (_state.status().state == ProxyState::running) {
        try {
            co_await applyNodeToCore(label);
        } catch (const std::exception& error) {
            appLog(QStringLiteral("设置节点失败: %1").arg(errorText(error)));
            // The core refused, so the state and the store keep the previous node and still match
            // what the core uses.
            co_return;
        }
    }
    _state.selectedNode = label;
    _state.notifyChanged();
    co_await saveState();
}

QCoro::Task<> ProxyChoices::applyNodeToCore(QString label)
{
    // Used when the lookup below finds no main group.
    QString group = QStringLiteral("Vemra");
    try {
        const nlohmann::ordered_json groups = co_await getProxyGroups();
        if (const std::optional<QString> main = findMainGroup(groups)) {
            group = *main;
            plog(QStringLiteral("🎯 动态获取主代理组: %1").arg(group));
        }
    } catch (const std::exception&) {
        plog(QStringLiteral("⚠️ 获取代理组失败，使用默认: %1").arg(group));
    }
    const QString mapped = mapNodeLabel(label);
    try {
        plog(QStringLiteral("设置节点: %1 -> %2 (组: %3)").arg(label, mapped, group));
        const QString reply = co_await CoreController::instance().changeProxy(group, mapped);
        plog(QStringLiteral("设置节点结果: %1").arg(reply));
        // The core answers an empty text when it switched, else why it did not: the node did not
        // reach the core and must not be kept as the selected one.
        if (!reply.isEmpty())
            throw std::runtime_error(reply.toStdString());
    } catch (const std::exception& error) {
        plog(QStringLiteral("设置节点失败: %1").arg(errorText(error)));
        // Passed on after logging, so that setSelectedNode returns before it records the label.
        throw;
    }
}

// --- mode ---

QCoro::Task<> ProxyChoices::setSelectedMode(QString label)
{
    plog(QStringLiteral("setSelectedMode 被调用: %1").arg(label));
    plog(QStringLiteral("当前运行状态: %1").arg(proxyStateText(_state.status().state)));
    // With a running proxy the mode must reach the core before it is recorded; a refusal leaves
    // the old mode shown and stored.
    if (_state.status().state == ProxyState::running) {
        plog(QStringLiteral("代理运行中，同步模式到内核..."));
        try {
            co_await applyModeToCore(label);
        } catch (const std::exception& error) {
            plog(QStringLiteral("❌ 设置模式失败: %1").arg(errorText(error)));
            co_return;
        }
        _state.selectedMode = label;
        _state.notifyChanged();
        co_await saveState();
        plog(QStringLiteral("✅ 模式已同步到内核并保存: %1").arg(label));
        co_return;
    }
    plog(QStringLiteral("代理未运行，仅保存到本地"));
    _state.selectedMode = label;
    _state.notifyChanged();
    co_await saveState();
    plog(QStringLiteral("✅ 模式已保存到本地: %1").arg(label));
}

// Sets the core's mode and, for global mode, also points the GLOBAL group at a proxy. Throws when
// the mode itself is refused, while trouble with GLOBAL is only logged.
QCoro::Task<> ProxyChoices::applyModeToCore(QString label)
{
    try {
        const QString word = modeWord(label);
        plog(QStringLiteral("设置模式: %1 -> %2").arg(label, word));
        auto& core = CoreController::instance();
        const QString reply = co_await core.updateConfig(word);
        // Success is either an empty reply or JSON with code 0, written with or without a blank
        // after the colon. A reply holding "code":1 matches neither form and is thrown with its
        // full text.
        if (!reply.isEmpty() && !reply.contains(QStringLiteral("\"code\":0")) && !reply.contains(QStringLiteral("\"code\": 0"))) {
            plog(QStringLiteral("设置模式失败: %1").arg(reply));
            throw std::runtime_error(reply.toStdString());
        }
        // In global mode the traffic follows GLOBAL's own selection, so changing the mode alone
        // would leave it on whatever that group had selected before.
        if (word == QStringLiteral("global")) {
            plog(QStringLiteral("全局模式: 切换 GLOBAL 代理组"));
            plog(QStringLiteral("当前选中节点: %1").arg(_state.selectedNode));
            bool switched = false;
            QStringList candidates;
            // The product's group comes first, because a node chosen inside it then keeps applying
            // through GLOBAL. The selected node itself is the fallback for a configuration without
            // that group.
            candidates << QStringLiteral("Vemra") << mapNodeLabel(_state.selectedNode);
            for (const QString& candidate : candidates) {
                // An empty stored node maps to an empty name, which is no group member to ask for.
                if (candidate.isEmpty())
                    continue;
                plog(QStringLiteral("全局模式: 尝试 GLOBAL -> %1").arg(candidate));
                try {
                    // As for the main group: an empty reply means switched, any other text is why not.
                    const QString changed = co_await core.changeProxy(QStringLiteral("GLOBAL"), candidate);
                    if (!changed.isEmpty())
                        throw std::runtime_error(changed.toStdString());
                    plog(QStringLiteral("全局模式: GLOBAL -> %1 成功").arg(candidate));
                    switched = true;
                    break;
                } catch (const std::exception& error) {
                    // Caught inside the loop so that one refused candidate leads to the next
                    // instead of ending the mode change.
                    plog(QStringLiteral("全局模式: GLOBAL -> %1 失败: %2").arg(candidate, errorText(error)));
                }
            }
            // Not an error for the caller: the mode has already been accepted, so the function
            // still succeeds and the mode is saved.
            if (!switched)
                plog(QStringLiteral("全局模式: 所有候选都失败，GLOBAL 可能使用默认值"));
        }
        plog(QStringLiteral("设置模式成功"));
    } catch (const std::exception& error) {
        plog(QStringLiteral("设置模式失败: %1").arg(errorText(error)));
        throw;
    }
}

// --- TUN ---

QCoro::Task<> ProxyChoices::setTunEnabled(bool enabled)
{
    plog(QStringLiteral("设置 TUN 模式: %1").arg(enabled ? u"true" : u"false"));
    _state.notifyChanged();
    // Holds an exception until listeners have been notified, so that both outcomes pass through
    // the same last steps.
    std::exception_ptr failure;
    try {
        // In the shared state before the restart, so the new value is already there when the
        // connect hook runs.
        _state.tunEnabled = enabled;
        co_await secureWrite(QStringLiteral("proxy_tun_enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false"));
        // A restart needs a live connection, a loaded core and a subscription to reconnect with;
        // if one is missing, the stored value waits for the next connect.
        if (_state.status().state == ProxyState::running && _state.coreReady && _state.subscription) {
            plog(QStringLiteral("TUN 配置已更改，重启核心以应用..."));
            // Copied because the disconnect hook may change the shared state before the
            // subscription is needed again.
            const Subscription subscription = *_state.subscription;
            co_await _hooks.disconnect();
            co_await CoreController::instance().stop();
            // Cleared between stop and connect, so that during the pause nobody takes the stopped
            // core for a loaded one.
            _state.setCoreReady(false);
            // Leaves the stopped core some time before it is started again.
            co_await Clock::instance().sleep(_state.timings.tunRestartPause);
            co_await _hooks.connect(subscription);
            plog(QStringLiteral("✅ TUN 配置已应用（核心已重启）"));
        } else {
            plog(QStringLiteral("TUN 设置已保存，连接时生效"));
        }
    } catch (const std::exception& error) {
        plog(QStringLiteral("TUN: ❌ 发生异常: %1").arg(errorText(error)));
        plog(QStringLiteral("TUN: 堆栈: %1").arg(QString::fromLatin1(typeid(error).name())));
        failure = std::current_exception();
    }
    _state.notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace app
