// The user's node, mode and TUN choices, the delay-test pass-throughs and the main-group rule.

#include "proxy/proxy_service.h"

#include "config/secure_storage.h"
#include "log/log.h"
#include "platform/clock.h"
#include "proxy/core_controller.h"
#include "proxy/custom_rules_service.h"
#include "proxy/delay_test_service.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

// Reads the text as UTF-8, which fits the errors thrown below: they are made with toStdString(),
// so a reply from the core comes back unchanged.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Gives the type in lower case, so "Selector" and "selector" compare equal, and an empty text when
// there is none. A type that is not a string is dumped as JSON instead of throwing: 3 becomes "3",
// which findMainGroup passes over.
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

// Compares the whole label, so a label that is already mapped passes through and mapping twice
// does no harm.
QString ProxyService::mapNodeLabel(const QString& label)
{
    return label == QStringLiteral("自动选择") ? QStringLiteral("♻️ 自动选择") : label;
}

// Never empty: the default label "智能" and unknown labels alike end at "rule".
QString ProxyService::modeWord(const QString& label)
{
    if (label == QStringLiteral("全局"))
        return QStringLiteral("global");
    if (label == QStringLiteral("直连"))
        return QStringLiteral("direct");
    return QStringLiteral("rule");
}

// Works in two passes: it first collects the selector groups in the order of the JSON object,
// which ordered_json keeps, then looks for the preferred names among them. With the selectors
// "Media" and "Proxy", in that order, the answer is "Proxy"; with "Media" and "Streaming" no
// preferred name matches and the first, "Media", wins. A preferred name whose group has another
// type does not count.
std::optional<QString> ProxyService::findMainGroup(const nlohmann::ordered_json& groups)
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
        if (type != QStringLiteral("selector") && type != QStringLiteral("select"))
            continue;
        const QString name = QString::fromStdString(it.key());
        if (name == QStringLiteral("GLOBAL"))
            continue;
        candidates << name;
    }
    // The order of the preferred list decides, not the order in which the core lists its groups.
    for (const QString& name : preferred)
        if (candidates.contains(name))
            return name;
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first();
}

QCoro::Task<nlohmann::ordered_json> ProxyService::getProxyGroups()
{
    try {
        co_return co_await CoreController::instance().getProxies();
    } catch (const std::exception& error) {
        plog(QStringLiteral("获取代理组信息失败: %1").arg(errorText(error)));
    }
    // A failed request and a core without groups look the same to the caller: an empty object.
    co_return nlohmann::ordered_json::object();
}

// --- restore and save ---

QCoro::Task<> ProxyService::restoreState()
{
    // One try covers all the reads, and each field is set as soon as its value arrives. If reading
    // the mode throws, the node is already restored, the mode and the TUN flag keep their former
    // values, and the custom rules are not initialised.
    try {
        const std::optional<QString> node = co_await secureRead(QStringLiteral("selected_node"));
        _selectedNode = node.value_or(QStringLiteral("自动选择"));
        const std::optional<QString> mode = co_await secureRead(QStringLiteral("selected_mode"));
        _selectedMode = mode.value_or(QStringLiteral("智能"));
        const std::optional<QString> tun = co_await secureRead(QStringLiteral("proxy_tun_enabled"));
        // Only the exact text "true" turns TUN on; a missing or different value means off.
        _tunEnabled = tun && *tun == QStringLiteral("true");
        co_await CustomRulesService::instance().init();
        plog(QStringLiteral("🔄 状态已恢复: 节点=%1, 模式=%2, TUN=%3")
                 .arg(_selectedNode, _selectedMode, _tunEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 恢复状态失败: %1").arg(errorText(error)));
    }
    // Sent after a failure too, since some of the fields may have changed before it.
    emit changed();
}

// Stores the node and the mode only; setTunEnabled writes its own key. A failure is logged and not
// passed on, so the choice holds in memory while the stored one may be older. If the first write
// throws, the mode is not written either.
QCoro::Task<> ProxyService::saveState()
{
    try {
        co_await secureWrite(QStringLiteral("selected_node"), _selectedNode);
        co_await secureWrite(QStringLiteral("selected_mode"), _selectedMode);
    } catch (const std::exception& error) {
        appLog(QStringLiteral("保存状态失败: %1").arg(errorText(error)));
    }
}

// --- node ---

QCoro::Task<> ProxyService::setSelectedNode(QString label)
{
    // While the proxy runs, the core has to take the node first. If it does not, the method ends
    // before the field, the signal and the save, so the former node stays selected; the caller
    // gets no exception and can tell only from selectedNode().
    if (_status.state == ProxyState::running) {
        try {
            co_await applyNodeToCore(label);
        } catch (const std::exception& error) {
            appLog(QStringLiteral("设置节点失败: %1").arg(errorText(error)));
            co_return;
        }
    }
    _selectedNode = label;
    emit changed();
    co_await saveState();
}

QCoro::Task<> ProxyService::applyNodeToCore(QString label)
{
    // The name used when the lookup below finds no group. getProxyGroups turns a failed request
    // into an empty object, for which findMainGroup returns nothing, so this value then stays.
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
        // Passed on because setSelectedNode relies on the exception to keep the former node.
        throw;
    }
}

// --- mode ---

QCoro::Task<> ProxyService::setSelectedMode(QString label)
{
    plog(QStringLiteral("setSelectedMode 被调用: %1").arg(label));
    plog(QStringLiteral("当前运行状态: %1").arg(proxyStateText(_status.state)));
    // Both branches keep, announce and save the mode; the running one first needs the core to
    // accept it. When applyModeToCore throws, the former mode stays and the caller sees no
    // exception.
    if (_status.state == ProxyState::running) {
        plog(QStringLiteral("代理运行中，同步模式到内核..."));
        try {
            co_await applyModeToCore(label);
        } catch (const std::exception& error) {
            plog(QStringLiteral("❌ 设置模式失败: %1").arg(errorText(error)));
            co_return;
        }
        _selectedMode = label;
        emit changed();
        co_await saveState();
        plog(QStringLiteral("✅ 模式已同步到内核并保存: %1").arg(label));
        co_return;
    }
    plog(QStringLiteral("代理未运行，仅保存到本地"));
    _selectedMode = label;
    emit changed();
    co_await saveState();
    plog(QStringLiteral("✅ 模式已保存到本地: %1").arg(label));
}

QCoro::Task<> ProxyService::applyModeToCore(QString label)
{
    try {
        const QString word = modeWord(label);
        plog(QStringLiteral("设置模式: %1 -> %2").arg(label, word));
        auto& core = CoreController::instance();
        const QString reply = co_await core.updateConfig(word);
        // The reply is searched as text, not parsed, hence the two spellings with and without a
        // space. An empty reply or one with "code":0 counts as success; {"code":1} matches neither
        // spelling and is thrown with its full text.
        if (!reply.isEmpty() && !reply.contains(QStringLiteral("\"code\":0")) && !reply.contains(QStringLiteral("\"code\": 0"))) {
            plog(QStringLiteral("设置模式失败: %1").arg(reply));
            throw std::runtime_error(reply.toStdString());
        }
        // The mode word does not say which member the GLOBAL group uses, so one is picked here as
        // a second step.
        if (word == QStringLiteral("global")) {
            plog(QStringLiteral("全局模式: 切换 GLOBAL 代理组"));
            plog(QStringLiteral("当前选中节点: %1").arg(_selectedNode));
            bool switched = false;
            QStringList candidates;
            // "Vemra" comes first, so that GLOBAL points at the main group and not at one fixed
            // node. The selected node is the fallback; with "自动选择" selected, the second candidate
            // is "♻️ 自动选择".
            candidates << QStringLiteral("Vemra") << mapNodeLabel(_selectedNode);
            for (const QString& candidate : candidates) {
                if (candidate.isEmpty())
                    continue;
                plog(QStringLiteral("全局模式: 尝试 GLOBAL -> %1").arg(candidate));
                // This inner try sends an exception on to the next candidate; without it, the
                // outer handler would report the whole mode change as failed.
                try {
                    co_await core.changeProxy(QStringLiteral("GLOBAL"), candidate);
                    plog(QStringLiteral("全局模式: GLOBAL -> %1 成功").arg(candidate));
                    switched = true;
                    break;
                } catch (const std::exception& error) {
                    plog(QStringLiteral("全局模式: GLOBAL -> %1 失败: %2").arg(candidate, errorText(error)));
                }
            }
            // Not treated as a failure: updateConfig has already accepted the mode, so the method
            // returns normally and setSelectedMode saves the label.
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

QCoro::Task<> ProxyService::setTunEnabled(bool enabled)
{
    plog(QStringLiteral("设置 TUN 模式: %1").arg(enabled ? u"true" : u"false"));
    emit changed();
    // Keeps the exception so that the signal at the end goes out on the failure path too, before
    // the caller receives the error.
    std::exception_ptr failure;
    try {
        // Set before anything that can fail, and it keeps the new value even when a later step
        // throws.
        _tunEnabled = enabled;
        co_await secureWrite(QStringLiteral("proxy_tun_enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false"));
        // A restart is needed only when a running core already holds a configuration, and it is
        // possible only with a known subscription. Otherwise the stored flag waits for the next
        // connect.
        if (_status.state == ProxyState::running && _isCoreReady && _subscription) {
            plog(QStringLiteral("TUN 配置已更改，重启核心以应用..."));
            // A copy, so that nothing done to _subscription while the core goes down can affect
            // the connect below.
            const Subscription subscription = *_subscription;
            co_await disconnect();
            co_await CoreController::instance().stop();
            // Lowered before the pause: the coroutine is suspended during the sleep, and other
            // code asking isCoreReady() then would otherwise take the stopped core's port for
            // usable.
            setCoreReady(false);
            co_await Clock::instance().sleep(_timings.tunRestartPause);
            co_await connect(subscription);
            plog(QStringLiteral("✅ TUN 配置已应用（核心已重启）"));
        } else {
            plog(QStringLiteral("TUN 设置已保存，连接时生效"));
        }
    } catch (const std::exception& error) {
        plog(QStringLiteral("TUN: ❌ 发生异常: %1").arg(errorText(error)));
        // Logs the class of the thrown object, not a stack: typeid on a reference to a polymorphic
        // type gives the dynamic type, spelled in the compiler's own way.
        plog(QStringLiteral("TUN: 堆栈: %1").arg(QString::fromLatin1(typeid(error).name())));
        failure = std::current_exception();
    }
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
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
    // The results are kept by DelayTestService, so this object's listeners learn of the clearing
    // only through this signal.
    emit changed();
}

QCoro::Task<bool> ProxyService::testAllDelays(QList<ProxyNode> nodes)
{
    // The signal follows once the whole list is done; until then, delayTestDone() and
    // delayTestTotal() give the progress. If testAll throws, neither the signal nor a result
    // follows.
    const bool result = co_await DelayTestService::instance().testAll(std::move(nodes), _isCoreReady);
    emit changed();
    co_return result;
}

QCoro::Task<int> ProxyService::testNodeDelay(ProxyNode node)
{
    const int delay = co_await DelayTestService::instance().testNode(std::move(node), _isCoreReady);
    // Sent before the delay is returned, so listeners can react before the awaiting caller goes
    // on.
    emit changed();
    co_return delay;
}

}  // namespace app
