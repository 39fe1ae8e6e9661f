/*
 * Runs the page on which a node is picked, the mode and TUN are switched, and delays are tested.
 * Taps start coroutines that hand the choice to ProxyService, and its changed signal returns
 * through _onProxyServiceChanged(), which copies mode, node and TUN state into the page and
 * refreshes the view. The list model stores just a row count and reads the rest live from the page
 * and the service, so replacing the subscription must be followed by resetRows(). start() connects
 * the page and dispose() ends it. Coroutines that touch the page after a wait first check a
 * QPointer and mounted(), because it can be closed or destroyed meanwhile.
 */
#include "node_selection.h"

#include "loading_toggle_switch.h"

#include "panel/auth_service.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"
#include "log/log.h"
#include "state/vemra_theme.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>

#include <exception>
#include <stdexcept>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"NodeSelection", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

ProxyService& proxy()
{
    return ProxyService::instance();
}

const QString kRule = QStringLiteral("========================================");

}  // namespace

// --- the rows ---

NodeListModel::NodeListModel(NodeSelection& page)
    : _page(page)
{
}

// The list is flat, so a valid parent has no children; without this test each row would claim the
// whole list as its own.
int NodeListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _rows;
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    return {{NameRole, "name"},         {LabelRole, "label"},           {IsAutoRole, "isAuto"}, {SelectedRole, "selected"},
            {DelayTextRole, "delayText"}, {DelayColorRole, "delayColor"}, {SpinnerRole, "spinner"}};
}

void NodeListModel::resetRows()
{
    beginResetModel();
    // The extra row is the automatic choice: 12 nodes give 13 rows, and an empty subscription
    // still gives one.
    _rows = 1 + static_cast<int>(_page.subscription().nodes().size());
    endResetModel();
}

void NodeListModel::refreshRows()
{
    // Before the first reset there are no rows, and index(_rows - 1) would be invalid. No roles
    // are named in the signal, so views reread every role.
    if (_rows > 0)
        emit dataChanged(index(0), index(_rows - 1));
}

QVariant NodeListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const QHash<QString, int> delays = proxy().delayResults();
    const std::optional<QString> testingNode = proxy().testingNode();
    if (row == 0) {
        const std::optional<QString>& autoNode = _page.autoSelectedNode();
        // The automatic row borrows the delay of the node the core really uses. While that node is
        // unknown or has no result, the delay is empty and the row shows neither text nor colour.
        const std::optional<int> delay =
            autoNode && delays.contains(*autoNode) ? std::optional<int>(delays.value(*autoNode)) : std::nullopt;
        switch (role) {
        case NameRole: return NodeSelection::kAuto;
        case LabelRole: return autoNode ? NodeSelection::kAuto + QStringLiteral(" -> ") + *autoNode : NodeSelection::kAuto;
        case IsAutoRole: return true;
        case SelectedRole: return _page.selectedNode() == NodeSelection::kAuto;
        case DelayTextRole: return delay ? NodeSelection::delayText(*delay) : QString();
        case DelayColorRole: return delay ? NodeSelection::delayColor(*delay) : QColor();
        case SpinnerRole: return QString();
        default: return {};
        }
    }
    const QList<ProxyNode>& nodes = _page.subscription().nodes();
    // _rows changes only in resetRows(), so between the arrival of a shorter subscription and the
    // reset, a view may still ask for a row past the end.
    if (row - 1 >= nodes.size())
        return {};
    const QString& name = nodes.at(row - 1).name();
    // Results are looked up by node name, so two nodes with the same name show the same delay.
    const std::optional<int> delay = delays.contains(name) ? std::optional<int>(delays.value(name)) : std::nullopt;
    const bool current = testingNode && *testingNode == name;
    // True for every row during a bulk test, but only for the tested row during a single one.
    const bool testing = proxy().isDelayTesting() || current;
    switch (role) {
    case NameRole: return name;
    case LabelRole: return NodeSelection::stripFlagEmoji(name);
    case IsAutoRole: return false;
    case SelectedRole: return _page.selectedNode() == name;
    // The node being tested hides its previous result, leaving the place to the orange spinner.
    case DelayTextRole: return delay && !current ? NodeSelection::delayText(*delay) : QString();
    case DelayColorRole: return delay && !current ? NodeSelection::delayColor(*delay) : QColor();
    case SpinnerRole:
        // In a bulk test a finished node shows its delay and no spinner, a node without a result
        // shows "faint", and a node with an older result turns "orange" while its turn lasts.
        if (!delay && testing)
            return QStringLiteral("faint");
        if (delay && current)
            return QStringLiteral("orange");
        return QString();
    default: return {};
    }
}

// --- the page ---

NodeSelection::NodeSelection(QObject* parent)
    : QObject(parent)
    , _model(*this)
    , _tunSwitch(new LoadingToggleSwitch(this))
{
    // The switch's value is read when the action runs, not when it is installed, so toggleTun()
    // gets the state at the moment of the tap.
    _tunSwitch->setAction([this]() -> QCoro::Task<bool> { return toggleTun(_tunSwitch->value()); });
}

NodeSelection::~NodeSelection()
{
    dispose();
}

void NodeSelection::start(const QVariant& subscription, const QString& selectedName, bool canUseProxy)
{
    // A QVariant that holds no Subscription becomes an empty one, and the page then lists just the
    // automatic row.
    start(subscription.canConvert<Subscription>() ? subscription.value<Subscription>() : Subscription::empty(), selectedName,
          canUseProxy);
}

void NodeSelection::start(Subscription subscription, QString selectedName, bool canUseProxy)
{
    // A second call would connect the listener again and overwrite choices made since the page
    // opened.
    if (_started)
        return;
    _started = true;
    _subscription = std::move(subscription);
    _canUseProxy = canUseProxy;
    _selectedNode = proxy().selectedNode();
    _selectedMode = proxy().selectedMode();
    // The stored node wins unless the service stands on the automatic choice. With the service on
    // automatic and selectedName "HK 01" the page starts on "HK 01"; with the service on "JP 02"
    // it starts on "JP 02".
    if (proxy().selectedNode() == kAuto && selectedName != kAuto)
        _selectedNode = selectedName;
    _tunSwitch->setValue(proxy().tunEnabled());
    // Taken over before listening, so a bulk test that was already running when the page opened is
    // still noticed when it ends.
    _wasDelayTesting = proxy().isDelayTesting();
    _listener = QObject::connect(&proxy(), &ProxyService::changed, this, [this] { _onProxyServiceChanged(); });
    _model.resetRows();
    emit changed();
    fetchAutoSelectedNode();  // runs on its own
}

void NodeSelection::dispose()
{
    // The view, closeWith() and the destructor can all come here, so only the first call acts.
    // From then on mounted() is false, and waiting coroutines leave the page alone when they
    // resume.
    if (_disposed)
        return;
    _disposed = true;
    if (_started)
        log(QStringLiteral("dispose() 被调用"));
    QObject::disconnect(_listener);
}

// The selection appears both in the rows and in page properties such as the title, so both are
// announced together.
void NodeSelection::notifyView()
{
    _model.refreshRows();
    emit changed();
}

void NodeSelection::closeWith(const QVariant& result)
{
    if (_disposed)
        return;
    // Disposing before the pop makes the close final: a second selection that finishes storing
    // afterwards stops at the test above and cannot pop another page.
    dispose();
    NavigationService::instance().pop(result);
}

QString NodeSelection::title() const
{
    // The resolved name is added only once the core has reported it; an empty selection falls back
    // to a prompt.
    if (_selectedNode == kAuto && _autoSelectedNode)
        return kAuto + QStringLiteral(" -> ") + *_autoSelectedNode;
    return _selectedNode.isEmpty() ? QStringLiteral("选择节点") : _selectedNode;
}

bool NodeSelection::isDelayTesting() const
{
    return proxy().isDelayTesting();
}

QString NodeSelection::progressText() const
{
    if (!proxy().isDelayTesting())
        return QString();
    return QStringLiteral("正在测试节点延迟... (%1/%2)").arg(proxy().delayTestDone()).arg(proxy().delayTestTotal());
}

// --- taps ---

void NodeSelection::tapRow(int row)
{
    if (row == 0) {
        selectAuto();  // runs on its own and closes the page
        return;
    }
    // Row 1 is node 0, hence the shift by one; a row beyond the present list is ignored.
    if (row >= 1 && row - 1 < _subscription.nodes().size())
        selectNode(_subscription.nodes().at(row - 1));
}

void NodeSelection::longPressRow(int row)
{
    // Row 0 is excluded because it stands for a choice, not for a node that can be tested.
    if (!_canUseProxy || row < 1 || row - 1 >= _subscription.nodes().size())
        return;
    testNodeDelay(_subscription.nodes().at(row - 1));  // the row shows the result at the next notification
}

void NodeSelection::changeMode(const QString& mode)
{
    onModeChanged(mode);
}

void NodeSelection::startDelayTest()
{
    if (!_canUseProxy)
        return;
    testAllDelays();
}

void NodeSelection::startRefresh()
{
    refreshSubscription();
}

void NodeSelection::close()
{
    closeWith(QVariant());
}

// --- operations ---

QCoro::Task<> NodeSelection::selectNode(ProxyNode node)
{
    // The node arrives by value, so the coroutine owns its copy even if a refresh replaces the
    // list it came from.
    QPointer<NodeSelection> self(this);
    if (!mounted())
        co_return;
    // The row is marked before the choice is stored, so the tap shows at once instead of after the
    // wait.
    _selectedNode = node.name();
    notifyView();
    co_await proxy().setSelectedNode(_selectedNode);
    // This comes before the log line because that line reads a member. A page that is closed but
    // still exists logs the saved node and skips the closing.
    if (!self)
        co_return;
    log(QStringLiteral("节点已保存: ") + _selectedNode);
    if (mounted())
        closeWith(QVariantMap{{QStringLiteral("node"), _selectedNode}, {QStringLiteral("mode"), _selectedMode}});
}

QCoro::Task<> NodeSelection::selectAuto()
{
    QPointer<NodeSelection> self(this);
    if (!mounted())
        co_return;
    _selectedNode = kAuto;
    notifyView();
    co_await proxy().setSelectedNode(_selectedNode);
    if (self && mounted())
        closeWith(QVariantMap{{QStringLiteral("node"), _selectedNode}, {QStringLiteral("mode"), _selectedMode}});
}

QCoro::Task<> NodeSelection::onModeChanged(QString mode)
{
    QPointer<NodeSelection> self(this);
    // Tapping the current mode ends here, without a log entry or a call to the service. Unlike
    // picking a node, a change of mode leaves the page open.
    if (mode == _selectedMode || !mounted())
        co_return;
    const QString old = _selectedMode;
    // Set before the wait, so the view follows the tap at once and a repeated tap on the same mode
    // stops at the test above.
    _selectedMode = mode;
    notifyView();
    log(kRule);
    log(QStringLiteral("模式切换: %1 -> %2").arg(old, mode));
    log(QStringLiteral("Clash 模式: ") + ProxyService::modeWord(mode));
    log(QStringLiteral("调用 ProxyService.setSelectedMode(%1)...").arg(mode));
    try {
        co_await proxy().setSelectedMode(mode);
        // The order matters: mounted() reads a member, so it may be called only once the page is
        // known to exist.
        if (!self || !mounted())
            log(QStringLiteral("⚠️ 页面已销毁，模式已保存但不更新 UI"));
        else
            log(QStringLiteral("✅ ProxyService 模式已保存并同步"));
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ 模式切换失败: ") + errorText(error));
    }
    log(kRule);
}

QCoro::Task<bool> NodeSelection::toggleTun(bool current)
{
    logLine(u"TUN", QStringLiteral("Switch tapped, current: ") + flag(current));
    // The new state is the opposite of the one passed in: false calls setTunEnabled(true) and
    // returns true. Nothing of the page is used after the wait, so no QPointer is needed.
    co_await proxy().setTunEnabled(!current);  // an exception reaches the switch, which keeps its value
    co_return !current;
}

QCoro::Task<> NodeSelection::testAllDelays()
{
    QPointer<NodeSelection> self(this);
    if (!_canUseProxy) {
        ToastService::instance().show(QStringLiteral("请先购买套餐"));
        co_return;
    }
    // One bulk test at a time; a further request is logged and dropped.
    if (proxy().isDelayTesting()) {
        log(QStringLiteral("已在测试中，跳过"));
        co_return;
    }
    log(QStringLiteral("触发延迟测试，节点数: %1").arg(_subscription.nodes().size()));
    // The result tells only whether the test could start; progress and results reach the page
    // through the service's changed signal.
    const bool started = co_await proxy().testAllDelays(_subscription.nodes());
    if (!started && self && mounted())
        ToastService::instance().show(QStringLiteral("正在初始化，请稍候再试"));
}

QCoro::Task<int> NodeSelection::testNodeDelay(ProxyNode node)
{
    co_return co_await proxy().testNodeDelay(std::move(node));
}

QCoro::Task<> NodeSelection::refreshSubscription()
{
    QPointer<NodeSelection> self(this);
    // The flag is set before the first wait, so a second tap during a refresh returns here.
    if (_isRefreshing)
        co_return;
    _isRefreshing = true;
    emit changed();
    log(QStringLiteral("开始刷新订阅..."));
    try {
        const std::optional<User> user = co_await AuthService::instance().getUserInfo();
        if (!user) {
            if (self && mounted())
                ToastService::instance().show(QStringLiteral("请先登录"));
        } else {
            // The cache is emptied first so that the fetch brings a new subscription instead of
            // the stored one.
            SubscriptionService::instance().clearCache();
            Subscription fresh = co_await SubscriptionService::instance().fetchSubscription();
            if (self && mounted()) {
                // An empty answer leaves the present list and its delays in place.
                if (fresh.nodes().isEmpty()) {
                    ToastService::instance().show(QStringLiteral("暂无可用节点"));
                } else {
                    // The new list is shown before the core has loaded it, so the user need not
                    // wait for that. The old delays go too, since they are kept by name and would
                    // otherwise appear beside new nodes of the same name.
                    _subscription = fresh;
                    proxy().clearDelayResults();
                    _model.resetRows();
                    emit changed();
                    log(QStringLiteral("重新初始化内核配置..."));
                    const bool loaded = co_await proxy().ensureCoreReady(fresh);
                    // If the core did not load or holds no subscription, the list as fetched stays
                    // in place.
                    if (self && mounted() && loaded && proxy().subscription()) {
                        // The rows show and pick the nodes under the names the core knows them by.
                        _subscription = *proxy().subscription();
                        _model.resetRows();
                        emit changed();
                    }
                    if (self && mounted()) {
                        const int count = static_cast<int>(fresh.nodes().size());
                        ToastService::instance().show(QStringLiteral("已刷新 %1 个节点").arg(count));
                        log(QStringLiteral("✅ 订阅刷新成功，%1 个节点").arg(count));
                    }
                }
            }
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ 刷新订阅失败: ") + errorText(error));
        if (self && mounted())
            ToastService::instance().show(QStringLiteral("刷新失败，请重试"));
    }
    // Every branch above runs on to this point, including the missing login, the empty list and
    // the exception. An early co_return within them would leave _isRefreshing set and block all
    // later refreshes.
    if (self && mounted()) {
        _isRefreshing = false;
        emit changed();
    }
}

QCoro::Task<> NodeSelection::fetchAutoSelectedNode()
{
    QPointer<NodeSelection> self(this);
    try {
        // The ordered variant keeps the groups in the order of the reply, so the search below
        // takes the first match in that order.
        const nlohmann::ordered_json groups = co_await proxy().getProxyGroups();
        if (!self)
            co_return;
        if (!groups.is_object())
            co_return;
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            // The key need only contain the automatic name, so a group with a symbol in front of
            // it matches too. Null records are passed over, while any other non-object ends the
            // search through the exception below.
            if (!QString::fromStdString(it.key()).contains(kAuto) || it.value().is_null())
                continue;
            if (!it.value().is_object())
                throw std::runtime_error("group record is not a map");
            const auto now = it.value().find("now");
            if (now == it.value().end() || now->is_null())
                continue;
            // A value that is not a string is kept as its JSON text, so the number 5 becomes "5".
            const QString text =
                now->is_string() ? QString::fromStdString(now->get<std::string>()) : QString::fromStdString(now->dump());
            if (mounted() && !text.isEmpty()) {
                _autoSelectedNode = text;
                notifyView();
                log(QStringLiteral("自动选择的实际节点: ") + text);
            }
            // The first group with a non-null "now" decides, even if its text is empty; in that
            // case the name known before stays.
            break;
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("获取自动选择节点失败: ") + errorText(error));
    }
}

void NodeSelection::_onProxyServiceChanged()
{
    log(QStringLiteral("_onProxyServiceChanged called, mounted=") + flag(mounted()));
    if (!mounted()) {
        log(QStringLiteral("_onProxyServiceChanged: widget not mounted, returning"));
        return;
    }
    if (proxy().selectedMode() != _selectedMode) {
        log(QStringLiteral("_onProxyServiceChanged: 同步模式 %1 -> %2").arg(_selectedMode, proxy().selectedMode()));
        _selectedMode = proxy().selectedMode();
        log(QStringLiteral("_onProxyServiceChanged: 模式同步完成"));
    }
    if (proxy().selectedNode() != _selectedNode) {
        log(QStringLiteral("_onProxyServiceChanged: 同步节点 %1 -> %2").arg(_selectedNode, proxy().selectedNode()));
        _selectedNode = proxy().selectedNode();
        log(QStringLiteral("_onProxyServiceChanged: 节点同步完成"));
    }
    const bool testing = proxy().isDelayTesting();
    // Only the step from testing to not testing counts, because the core may choose another node
    // on the new delays. Asking at every notification would repeat the query throughout the test.
    if (_wasDelayTesting && !testing) {
        log(QStringLiteral("延迟测试完成，更新自动选择的节点..."));
        fetchAutoSelectedNode();  // runs on its own
    }
    // Stored after the comparison; earlier, it would hide the very change being looked for.
    _wasDelayTesting = testing;
    _tunSwitch->setValue(proxy().tunEnabled());
    notifyView();
    log(QStringLiteral("_onProxyServiceChanged: 完成"));
}

// --- texts and colours ---

QString NodeSelection::stripFlagEmoji(const QString& name)
{
    // Two regional indicator symbols form one flag, and the anchor limits the match to the start,
    // so flags later in the name stay. The Unicode option lets \s cover non-ASCII spaces as well.
    static const QRegularExpression flagPair(QStringLiteral("^[\\x{1F1E6}-\\x{1F1FF}]{2}\\s*"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QString text = name;
    // Each round removes one leading flag with the spaces after it, so two flags before "HK 01"
    // take two rounds and leave "HK 01". The loop ends because each match shortens the text.
    for (;;) {
        const QRegularExpressionMatch match = flagPair.match(text);
        if (!match.hasMatch() || match.capturedLength() == 0)
            break;
        text.remove(0, match.capturedLength());
    }
    return text.trimmed();
}

QString NodeSelection::delayText(int delay)
{
    // A negative delay marks a timeout; 0 is a real result and reads "0ms".
    return delay < 0 ? QStringLiteral("超时") : QString::number(delay) + QStringLiteral("ms");
}

QColor NodeSelection::delayColor(int delay)
{
    if (delay < 0)
        return QColor(QStringLiteral("#9E9E9E"));
    // Each upper limit is exclusive: 99 is excellent, 100 good, 299 medium and 499 slow. From 500
    // on the timeout colour is used although the text still shows milliseconds, while a real
    // timeout was already given grey above.
    if (delay < 100)
        return VemraTheme::role(QStringLiteral("delayExcellent"));
    if (delay < 200)
        return VemraTheme::role(QStringLiteral("delayGood"));
    if (delay < 300)
        return VemraTheme::role(QStringLiteral("delayMedium"));
    if (delay < 500)
        return VemraTheme::role(QStringLiteral("delaySlow"));
    return VemraTheme::role(QStringLiteral("delayTimeout"));
}

QString NodeSelection::modeDescription(const QString& mode)
{
    if (mode == QStringLiteral("全局"))
        return QStringLiteral("所有流量走代理");
    if (mode == QStringLiteral("直连"))
        return QStringLiteral("所有流量直连，不走代理");
    // Any other mode, the default "智能" included, gets the smart description. modeColor() falls
    // back in the same way, so a new mode needs a branch in both.
    return QStringLiteral("国内直连，国外走代理");
}

QColor NodeSelection::modeColor(const QString& mode)
{
    if (mode == QStringLiteral("全局"))
        return VemraTheme::decorPurple();
    if (mode == QStringLiteral("直连"))
        return VemraTheme::role(QStringLiteral("delaySlow"));
    return VemraTheme::primary();
}

}  // namespace app
