/*
 * Loads the subscription, restores the chosen node, connects and disconnects, and derives the
 * texts and colours of the home page. start() launches the first load and the user refresh, then
 * subscribes to proxy, user and purchase signals. ProxyService owns the running state and the
 * selected node; the members here are copies, brought up to date by onProxyServiceChanged() and at
 * the end of a toggle. Most coroutines are started without being awaited, so they can interleave:
 * _coreLoading makes a connect wait for a load, and _isToggling blocks a second toggle. They hold
 * a QPointer to the page and test it after a wait before using members.
 */
#include "home_screen.h"

#include "main_screen.h"

#include "config/app_config_service.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"
#include "log/log.h"
#include "ui/refresh_event_bus.h"
#include "state/user_provider.h"
#include "state/vemra_theme.h"
#include "ui/color_parser.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include "node_selection.h"

#include <QCoroSignal>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>

#include <exception>
#include <stdexcept>
#include <functional>
#include <utility>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"HomeScreen", message);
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

UserProvider& users()
{
    return UserProvider::instance();
}

// One callback for the whole process, not per page. It is empty until setTrayRefresh() has been
// called, so callers test it before the call.
std::function<void()>& trayRefresh()
{
    static std::function<void()> refresh;
    return refresh;
}

}  // namespace

void HomeScreen::setTrayRefresh(std::function<void()> refresh)
{
    trayRefresh() = std::move(refresh);
}

HomeScreen::HomeScreen(QObject* parent)
    : QObject(parent)
{
}

HomeScreen::~HomeScreen()
{
    // Cut here, while the members still exist; the QObject base would drop these connections only
    // after they are destroyed. If start() never ran the handles are empty and disconnecting them
    // does nothing.
    QObject::disconnect(_proxyListener);
    QObject::disconnect(_userListener);
    QObject::disconnect(_purchaseListener);
}

void HomeScreen::setFrame(MainScreen* frame)
{
    if (_frame == frame)
        return;
    _frame = frame;
    emit changed();
}

void HomeScreen::redraw()
{
    emit changed();
}

bool HomeScreen::running() const
{
    return proxy().status().state == ProxyState::running;
}

void HomeScreen::start()
{
    // A second call would connect the listeners again and handle each signal twice.
    if (_started)
        return;
    _started = true;
    log(QStringLiteral("initState 开始... _isInitializing=") + flag(_isInitializing));
    _isConnected = running();
    log(QStringLiteral("开始加载订阅..."));
    // The coroutine runs on this call stack up to its first suspension, so part of the load has
    // already happened before the listeners below are connected.
    loadSubscription();  // runs on its own

    log(QStringLiteral("PostFrameCallback: 开始刷新用户信息..."));
    refreshUserInfo();  // runs on its own
    if (running() && _selectedNodeName == kAuto)
        fetchAutoSelectedNode();

    _proxyListener = QObject::connect(&proxy(), &ProxyService::changed, this, [this] { onProxyServiceChanged(); });
    _userListener = QObject::connect(&users(), &UserProvider::changed, this, [this] { redraw(); });
    _purchaseListener = QObject::connect(&RefreshEventBus::instance(), &RefreshEventBus::delivered, this, [this](const RefreshEvent&) {
        log(QStringLiteral("收到套餐购买事件，刷新订阅..."));
        // Forced, because a purchase can change the node list while the page already has nodes,
        // and an unforced load would return at once.
        loadSubscription(true);
        refreshUserInfo();
    });
    // Baseline for onProxyServiceChanged(), which looks for the moment a delay test ends.
    _wasDelayTesting = proxy().isDelayTesting();
    redraw();
}

// --- the subscription ---

QCoro::Task<> HomeScreen::loadSubscription(bool forceRefresh)
{
    QPointer<HomeScreen> self(this);
    // An unforced load does nothing once there are nodes. A forced one also clears the service's
    // cache before it fetches.
    if (hasNodes() && !forceRefresh)
        co_return;
    if (forceRefresh)
        SubscriptionService::instance().clearCache();
    // co_await is not allowed inside a catch block, so the handler just sets this flag and the
    // dialog is opened after it.
    bool offer = false;
    try {
        Subscription fetched = co_await SubscriptionService::instance().fetchSubscription();
        if (!self)
            co_return;
        // Any fetch that succeeds restarts the count, so _loadFailures counts failures in a row.
        _loadFailures = 0;
        // An empty list is a successful fetch without content: no toast and no failure counted.
        // The selection is cleared here and in ProxyService alike so that the two stay equal, and
        // without a subscription the connect button does nothing.
        if (fetched.nodes().isEmpty()) {
            _selectedNodeName.clear();
            proxy().setSelectedNode(QString());  // not awaited
            _subscription.reset();
            _isLoadingNodes = false;
            redraw();
            log(QStringLiteral("节点列表为空，不缓存订阅"));
            co_return;
        }
        _subscription = fetched;
        _isLoadingNodes = false;
        // First of two passes. The core has not named the nodes yet, so false tells
        // restoreLastNode() not to give up on a name that may still appear. The list is drawn now
        // instead of after the core load.
        restoreLastNode(fetched, false);
        redraw();
        log(QStringLiteral("成功加载 %1 个节点").arg(fetched.nodes().size()));
        if (trayRefresh())
            trayRefresh()();
        // Raised before the wait, so a connect tapped meanwhile holds back until coreLoadFinished.
        _coreLoading = true;
        const bool loaded = co_await proxy().ensureCoreReady(fetched);
        if (!self)
            co_return;
        // The page lists and picks the nodes under the names the core knows them by.
        if (loaded && _subscription && proxy().subscription()) {
            // Compares names by position, as far as the shorter list goes. If "Node" came back as
            // "Node (2)", the tray has to be rebuilt; with equal names the refresh above is
            // enough.
            bool renamed = false;
            const QList<ProxyNode>& known = proxy().subscription()->nodes();
            for (qsizetype i = 0; i < known.size() && i < fetched.nodes().size(); ++i)
                renamed = renamed || known[i].name() != fetched.nodes()[i].name();
            _subscription = *proxy().subscription();
            if (renamed && trayRefresh())
                trayRefresh()();  // the tray lists the same names
        }
        // Another load may have reset the subscription during the wait, so it is tested again.
        // This second pass decides against the final names.
        if (_subscription)
            restoreLastNode(*_subscription);
        redraw();
        // The flag must drop before the signal: a waiting connect tests it again on waking, and
        // would otherwise wait for a signal that has already passed.
        _coreLoading = false;
        emit coreLoadFinished();
        if (_selectedNodeName == kAuto)
            fetchAutoSelectedNode();  // runs on its own
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // Releases a connect waiting for the core when the core load threw. If the fetch itself
        // failed the flag was not raised by this run, and normally nothing is emitted.
        if (std::exchange(_coreLoading, false))
            emit coreLoadFinished();
        ++_loadFailures;
        log(QStringLiteral("订阅加载失败，失败次数: %1 (%2)").arg(_loadFailures).arg(errorText(error)));
        _isLoadingNodes = false;
        redraw();
        // The first failure shows just a toast. The second in a row offers fetching through the
        // proxy, unless that setting is already on, in which case it stays with the toast.
        if (_loadFailures < 2 || ProxyService::updateSubscriptionViaProxy) {
            ToastService::instance().show(QStringLiteral("您的网络似乎有点问题，请稍后重试"));
            co_return;
        }
        offer = true;
    }
    if (offer && self)
        co_await offerProxySubscriptionFetch();
}

// Takes over the node ProxyService remembers if the list has it, and otherwise falls back to
// kAuto. With settled false the list still carries the fetched names, so a name the core may yet
// produce is kept for the later pass.
void HomeScreen::restoreLastNode(const Subscription& subscription, bool settled)
{
    if (!ProxyService::rememberLastNode) {
        _selectedNodeName = kAuto;
        proxy().setSelectedNode(kAuto);  // not awaited
        return;
    }
    const QString last = proxy().selectedNode();
    // The automatic choice is valid even when no node in the list bears that name.
    bool present = last == kAuto;
    for (const ProxyNode& node : subscription.nodes())
        present = present || node.name() == last;
    if (!last.isEmpty() && present) {
        _selectedNodeName = last;
        if (!settled)
            log(QStringLiteral("恢复上次选择的节点: ") + last);
        return;
    }
    if (!last.isEmpty() && !settled) {
        // A node the core renamed is stored as "<name> (<n>)" and listed so once the core has loaded
        // the subscription: such a last node waits for that list.
        static const QRegularExpression suffix(QStringLiteral("^(.+) \\([0-9]+\\)$"));
        // With "Node (2)" remembered and "Node" in the list, the captured part matches and the
        // choice is kept. Without this the first pass would overwrite the remembered node with
        // kAuto before the core had listed it.
        const QRegularExpressionMatch match = suffix.match(last);
        bool renamed = false;
        for (const ProxyNode& node : subscription.nodes())
            renamed = renamed || (match.hasMatch() && node.name() == match.captured(1));
        if (renamed) {
            _selectedNodeName = last;
            return;
        }
    }
    _selectedNodeName = kAuto;
    // Written back to ProxyService as well; otherwise its next change signal would bring the
    // vanished name back to the page.
    proxy().setSelectedNode(kAuto);  // not awaited
    if (!last.isEmpty())
        log(QStringLiteral("上次节点已不存在: %1，回退到自动选择").arg(last));
}

QCoro::Task<> HomeScreen::offerProxySubscriptionFetch()
{
    QPointer<HomeScreen> self(this);
    DialogRequest request;
    request.title = QStringLiteral("节点加载失败");
    request.message = QStringLiteral(
        "节点加载多次失败，可能是网络问题。\n\n是否开启「通过代理拉取订阅」？\n\n开启后将使用已连接的代理节点来获取订阅信息。");
    request.actions = {{QStringLiteral("no"), QStringLiteral("暂不开启")}, {QStringLiteral("yes"), QStringLiteral("开启并重试")}};
    const QVariant answer = co_await DialogService::instance().open(request);
    // A dialog closed without a choice yields no "yes" and counts as a refusal.
    if (answer.toString() != QStringLiteral("yes") || !self)
        co_return;
    // Awaited before the reload, so that the fetch runs with the setting on. The setting stays on
    // even if the page disappears meanwhile; just the reload is dropped.
    co_await ProxyService::setUpdateSubscriptionViaProxy(true);
    log(QStringLiteral("用户开启了代理拉取订阅，重新加载..."));
    if (!self)
        co_return;
    ToastService::instance().show(QStringLiteral("已开启，正在重新加载..."));
    // The retry starts with a clean count. Since the setting is now on, another failure ends in a
    // toast and cannot lead back to this dialog.
    _loadFailures = 0;
    co_await loadSubscription(true);
}

QCoro::Task<> HomeScreen::refreshUserInfo()
{
    QPointer<HomeScreen> self(this);
    try {
        co_await users().fetchUserInfo();
        log(QStringLiteral("用户信息已刷新"));
    } catch (const std::exception& error) {
        log(QStringLiteral("刷新用户信息失败: ") + errorText(error));
    }
    // Runs after a failure too. If initialising stayed true, the traffic banner would stay hidden
    // and an empty node card would go on saying that it is loading.
    if (self && _isInitializing) {
        _isInitializing = false;
        redraw();
        log(QStringLiteral("首次初始化完成"));
    }
}

// --- connect and disconnect ---

void HomeScreen::toggleConnection()
{
    _toggleProxyConnection();  // runs on its own; the page shows its progress
}

void HomeScreen::switchToShopTab()
{
    // The signal goes out in any case; the tab switches only if a frame has been set.
    emit shopJumpRequested(QStringLiteral("tab"));
    if (_frame)
        _frame->switchTab(1);
}

void HomeScreen::openResetTraffic()
{
    emit shopJumpRequested(QStringLiteral("resetTraffic"));
    if (_frame)
        _frame->openShopResetTraffic();
}

QCoro::Task<> HomeScreen::_toggleProxyConnection()
{
    QPointer<HomeScreen> self(this);
    // Ignores a second tap while a toggle is under way, and a tap before a subscription has been
    // loaded.
    if (_isToggling || !_subscription)
        co_return;
    const bool loading = users().isLoading();
    const bool canUseProxy = users().canUseProxy();
    log(QStringLiteral("_toggleProxyConnection: 检查订阅状态 _isInitializing=%1, isLoading=%2, canUseProxy=%3")
            .arg(flag(_isInitializing), flag(loading), flag(canUseProxy)));
    // While user data is still loading, canUseProxy may rest on missing data, so a refusal is
    // given only once loading is over.
    if (!_isInitializing && !loading && !canUseProxy) {
        const std::optional<User>& user = users().user();
        const std::optional<QString> reason = user ? user->statusMessage() : std::nullopt;
        ToastService::instance().show(reason.value_or(QStringLiteral("请先购买套餐")));
        // Buying a traffic reset helps only a user with a current plan whose quota is spent, and
        // only if that plan has a reset price. Other refused users are sent to the shop tab, if
        // there is a shop.
        if (user && user->planId && *user->planId != 0 && !user->isExpired() && trafficUsedUp() && resetOfferPossible()) {
            openResetTraffic();
            co_return;
        }
        if (AppConfigService::instance().isShopEnabled())
            switchToShopTab();
        co_return;
    }
    const bool wasRunning = running();
    _isToggling = true;
    // Keeps the state from before the toggle, from which statusText() chooses between connecting
    // and disconnecting.
    _wasConnected = wasRunning;
    redraw();
    std::exception_ptr failure;
    try {
        if (wasRunning) {
            const bool done = co_await proxy().disconnect();
            if (done && self) {
                _isConnected = false;
                redraw();
            }
        } else {
            // A connect must not start a second core beside the one the page is still loading.
            while (self && _coreLoading)
                co_await qCoro(this, &HomeScreen::coreLoadFinished);
            if (!self)
                co_return;
            const bool done = co_await proxy().connect(*_subscription);
            if (done && self) {
                _isConnected = true;
                redraw();
            }
            if (!done && self) {
                // A connect can fail without throwing; the toast appears only if ProxyService
                // gives a reason.
                if (const std::optional<QString> reason = proxy().connectFailureText())
                    ToastService::instance().show(*reason);
            }
        }
    } catch (...) {
        // Stored instead of handled here, so that success and failure both pass through the reset
        // of _isToggling below. Leaving it set would block later taps.
        failure = std::current_exception();
    }
    if (self) {
        _isToggling = false;
        // What ProxyService published while the toggle ran reaches the page now.
        _isConnected = running();
        redraw();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            log(QStringLiteral("连接操作异常: ") + errorText(error));
        }
    }
}

// --- the node card ---

void HomeScreen::tapNodeCard()
{
    openNodeSelection();  // runs on its own
}

void HomeScreen::tapTrafficBanner()
{
    // Tests the same conditions in the same order as trafficBannerText(), so the tap does what the
    // text says. With no shop the banner is information only.
    if (trafficBannerText().isEmpty())
        return;
    if (resetOfferPossible())
        openResetTraffic();
    else if (AppConfigService::instance().isShopEnabled())
        switchToShopTab();
}

QCoro::Task<> HomeScreen::openNodeSelection()
{
    QPointer<HomeScreen> self(this);
    const bool canUseProxy = users().canUseProxy();
    if (hasNodes()) {
        // An isQuorrel() user may open the list without being able to use the proxy; the page
        // receives canUseProxy to tell the two cases apart.
        if (canUseProxy || users().isQuorrel()) {
            // The route gets its own copy of the subscription, so a reload while the list is open
            // does not change what it was given.
            FadePageRoute route(QStringLiteral("qrc:/Pendrix/Home/NodeSelection.qml"),
                                {{QStringLiteral("subscription"), QVariant::fromValue(*_subscription)},
                                 {QStringLiteral("selectedName"), _selectedNodeName},
                                 {QStringLiteral("canUseProxy"), canUseProxy}});
            co_await NavigationService::instance().push(route);
            if (!self)
                co_return;
            // The card shows what ProxyService holds: a node that never reached the core is not shown,
            // whatever the list closed with.
            _selectedNodeName = proxy().selectedNode();
            if (_selectedNodeName == kAuto)
                fetchAutoSelectedNode();  // runs on its own
            else
                _autoSelectedNode.reset();
            redraw();
            co_return;
        }
        ToastService::instance().show(users().proxyBlockReason().value_or(QStringLiteral("请先购买套餐")));
        switchToShopTab();
        co_return;
    }
    if (canUseProxy) {
        log(QStringLiteral("有套餐但节点为空，重新加载订阅..."));
        ToastService::instance().show(QStringLiteral("正在重新加载节点..."));
        // Unforced is enough, since this point is reached only without nodes.
        co_await loadSubscription();
        co_return;
    }
    switchToShopTab();
}

// Finds the node that the automatic choice currently uses, by three rules in falling priority. The
// shared found flag ends the later loops once one has matched, and ordered_json keeps document
// order, so "first" means first in the reply. With no group named after kAuto, {"GLOBAL": {"now":
// "A"}, "Best": {"type": "URL-Test", "now": "B"}} yields B, because the type rule comes before the
// usual names.
std::optional<QString> HomeScreen::autoSelectedNodeOf(const nlohmann::ordered_json& groups)
{
    if (!groups.is_object())
        return std::nullopt;
    const nlohmann::ordered_json* chosen = nullptr;
    bool found = false;
    // a. the first group named after the automatic choice (a group without a record goes on to b)
    for (auto it = groups.begin(); it != groups.end() && !found; ++it) {
        // A partial match, so a group name with an emoji or other text around it is found as well.
        if (QString::fromStdString(it.key()).contains(kAuto) && !it.value().is_null()) {
            chosen = &it.value();
            found = true;
        }
    }
    // b. the first url-test or fallback group
    for (auto it = groups.begin(); it != groups.end() && !found; ++it) {
        if (!it.value().is_object())
            continue;
        const auto type = it.value().find("type");
        if (type == it.value().end() || !type->is_string())
            continue;
        // Lower-cased, so "URL-Test" and "Fallback" match too.
        const QString text = QString::fromStdString(type->get<std::string>()).toLower();
        if (text == QStringLiteral("url-test") || text == QStringLiteral("fallback")) {
            chosen = &it.value();
            found = true;
        }
    }
    // c. the usual names of the outbound group, in this order, with a member in use
    static const QStringList names = {QStringLiteral("🔰国外流量"), QStringLiteral("国外流量"), QStringLiteral("GLOBAL"),
                                      QStringLiteral("Proxy"), QStringLiteral("代理")};
    // The outer loop runs over the names, so their order outranks the order of the groups. A group
    // without a "now" value is passed over here, whereas the first two rules settle on their group
    // regardless.
    for (const QString& name : names) {
        for (auto it = groups.begin(); it != groups.end() && !found; ++it) {
            if (!QString::fromStdString(it.key()).contains(name) || !it.value().is_object())
                continue;
            const auto now = it.value().find("now");
            if (now != it.value().end() && !now->is_null()) {
                chosen = &it.value();
                found = true;
            }
        }
    }
    if (!chosen)
        return std::nullopt;
    // Reachable only through the first rule, which takes any record that is not null.
    // fetchAutoSelectedNode() catches and logs the exception.
    if (!chosen->is_object())
        throw std::runtime_error("group record is not a map");
    const auto now = chosen->find("now");
    if (now == chosen->end() || now->is_null())
        return std::nullopt;
    // A value that is not a string is returned as its JSON text, so 5 becomes "5".
    return now->is_string() ? QString::fromStdString(now->get<std::string>()) : QString::fromStdString(now->dump());
}

QCoro::Task<> HomeScreen::fetchAutoSelectedNode()
{
    QPointer<HomeScreen> self(this);
    try {
        const nlohmann::ordered_json groups = co_await proxy().getProxyGroups();
        const std::optional<QString> now = autoSelectedNodeOf(groups);
        // A missing or empty answer leaves the previous name on the card. Calls may overlap, and
        // the last to finish sets the name.
        if (self && now && !now->isEmpty()) {
            _autoSelectedNode = now;
            redraw();
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("获取自动选择节点失败: ") + errorText(error));
    }
}

void HomeScreen::onProxyServiceChanged()
{
    const bool isRunning = running();
    // Ignored during a toggle, so that intermediate states do not flip the page;
    // _toggleProxyConnection() reads the final state itself.
    const bool connectedChanged = isRunning != _isConnected && !_isToggling;
    const bool nameChanged = proxy().selectedNode() != _selectedNodeName;
    if (connectedChanged)
        _isConnected = isRunning;
    if (nameChanged) {
        _selectedNodeName = proxy().selectedNode();
        // The resolved name belongs to the automatic choice and would be stale when that is chosen
        // again.
        if (_selectedNodeName != kAuto)
            _autoSelectedNode.reset();
    }
    if (isRunning && _selectedNodeName == kAuto)
        fetchAutoSelectedNode();  // runs on its own
    const bool testing = proxy().isDelayTesting();
    // The end of a delay test is a moment when the automatic choice may have moved to another
    // node, so it is asked again.
    if (_wasDelayTesting && !testing && _selectedNodeName == kAuto)
        fetchAutoSelectedNode();
    _wasDelayTesting = testing;
    redraw();
}

// --- what the page shows ---

bool HomeScreen::trafficUsedUp() const
{
    const std::optional<User>& user = users().user();
    // A quota of 0 does not count as used up, while a negative remainder from overuse does.
    return user && user->transferEnable > 0 && user->remainingTraffic() < 1;
}

bool HomeScreen::resetOfferPossible() const
{
    if (!AppConfigService::instance().isShopEnabled())
        return false;
    const std::optional<SubscribeInfo>& info = users().subscribeInfo();
    // A missing reset price is treated like 0: no offer.
    return info && info->plan && info->plan->resetPrice.value_or(0) > 0;
}

QString HomeScreen::statusText() const
{
    // A running toggle overrides the connection state, which may change before the toggle is over.
    if (_isToggling)
        return _wasConnected ? QStringLiteral("断开中...") : QStringLiteral("连接中...");
    return _isConnected ? QStringLiteral("已连接") : QStringLiteral("未连接");
}

QString HomeScreen::statusTone() const
{
    return !_isToggling && _isConnected ? QStringLiteral("primary") : QStringLiteral("secondary");
}

QString HomeScreen::modeLabel() const
{
    return proxy().selectedMode();
}

QString HomeScreen::nodeCardText() const
{
    const bool canUseProxy = users().canUseProxy();
    const bool loading = users().isLoading();
    // While user data loads or the page initialises, a known node stays visible even if
    // canUseProxy is false for the moment; otherwise each refresh could flash a warning.
    const bool available = hasNodes() && !_selectedNodeName.isEmpty() && (canUseProxy || loading || _isInitializing);
    if (available) {
        if (_selectedNodeName == kAuto)
            return _autoSelectedNode ? kAuto + QStringLiteral(" -> ") + *_autoSelectedNode : QStringLiteral("自动选择 (获取中...)");
        return _selectedNodeName;
    }
    if (!_isLoadingNodes && !loading && !_isInitializing) {
        // Reached when nothing is loading any more. A user who may use the proxy lacks nodes or a
        // selection, so a retry is offered; otherwise a missing plan is told apart from other
        // refusals.
        if (canUseProxy)
            return QStringLiteral("节点加载失败，点击重试");
        const std::optional<User>& user = users().user();
        if (!user || !user->planId)
            return QStringLiteral("请购买套餐");
        return QStringLiteral("流量不足");
    }
    return QStringLiteral("加载中...");
}

QString HomeScreen::nodeCardNode() const
{
    // The same condition as in nodeCardText(); the two must change together, or the name and the
    // full text would disagree.
    const bool available = hasNodes() && !_selectedNodeName.isEmpty()
        && (users().canUseProxy() || users().isLoading() || _isInitializing);
    if (!available)
        return QString();
    if (_selectedNodeName == kAuto)
        return _autoSelectedNode.value_or(QString());
    return _selectedNodeName;
}

QString HomeScreen::nodeCardLead() const
{
    // Empty until the automatic choice has been resolved, so no arrow points at nothing.
    if (_selectedNodeName != kAuto || nodeCardNode().isEmpty())
        return QString();
    return kAuto + QStringLiteral(" ->");
}

QString HomeScreen::nodeCardTone() const
{
    // The tone is derived by comparing the finished text, so rewording a message in nodeCardText()
    // means changing it here too, or it falls through to "primary".
    const QString text = nodeCardText();
    if (text == QStringLiteral("加载中..."))
        return QStringLiteral("secondary");
    if (text == QStringLiteral("节点加载失败，点击重试") || text == QStringLiteral("请购买套餐") || text == QStringLiteral("流量不足"))
        return QStringLiteral("warning");
    return QStringLiteral("primary");
}

QString HomeScreen::trafficBannerText() const
{
    // Stays hidden while user data loads, because the remaining traffic may be out of date.
    if (_isInitializing || users().isLoading() || !trafficUsedUp())
        return QString();
    if (resetOfferPossible())
        return QStringLiteral("流量已用完，点击购买重置流量");
    if (AppConfigService::instance().isShopEnabled())
        return QStringLiteral("流量已用完，去商店升级套餐");
    return QStringLiteral("流量已用完，请联系客服或续费");
}

QVariantList HomeScreen::modeGradient() const
{
    const QString mode = proxy().selectedMode();
    auto configured = [](const char* role, QColor from, QColor to) {
        const QHash<QString, QStringList> texts = VemraTheme::gradientTexts(VemraTheme::current());
        const std::optional<QList<QColor>> colours = parseHexColorList(texts.contains(QLatin1String(role))
                                                                           ? std::optional<QStringList>(texts.value(QLatin1String(role)))
                                                                           : std::nullopt);
        // A theme entry counts only if it parses to at least two colours, and further ones are
        // ignored. Otherwise the built-in pair is used.
        if (colours && colours->size() >= 2)
            return QVariantList{colours->at(0), colours->at(1)};
        return QVariantList{from, to};
    };
    if (mode == QStringLiteral("全局"))
        return configured("modeGlobalGradient", QColor(0x6366F1), QColor(0x8B5CF6));
    if (mode == QStringLiteral("直连"))
        return configured("modeDirectGradient", QColor(0xF59E0B), QColor(0xD97706));
    const QColor primary = VemraTheme::primary();
    // Scales each channel to 85 percent for the darker end, so 200 becomes 170.
    const QColor darker = QColor::fromRgbF(primary.redF() * 0.85f, primary.greenF() * 0.85f, primary.blueF() * 0.85f);
    return {primary, darker};
}

QVariantList HomeScreen::idleButtonColors() const
{
    return {VemraTheme::role(QStringLiteral("disabledLight")), VemraTheme::role(QStringLiteral("disabled"))};
}

bool HomeScreen::trafficBannerArrow() const
{
    return AppConfigService::instance().isShopEnabled();
}

}  // namespace app
