/*
 * Keeps the tray icon and its context menu in step with the proxy. Proxy changes, node loading and
 * most click actions end in updateMenu, which builds the whole item list anew from the current
 * state and hands it to the host. These methods are coroutines that signals and menu clicks start
 * without waiting for them, so several can be suspended at once; they share the node names, the
 * cached logon state, the saved delays and a build counter that lets only the newest menu through.
 * The host must be set before init, which draws the first icon and menu, then connects the signals
 * and loads the names. Quitting runs its clean-up under a timer, and both paths end in endProcess.
 */
#include "shell/tray/tray_service.h"

#include "log/log.h"
#include "platform/clock.h"
#include "proxy/core_controller.h"
#include "proxy/desktop_core_service.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "shell/root_app.h"
#include "shell/tray/windows_admin_startup.h"
#include "shell/window/window_service.h"
#include "ui/navigation_service.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// One text with three uses: the menu label, the value passed to and compared with the proxy's
// selected node, and the part of a group name that autoSelectLabel looks for. Changing it affects
// the check mark and the group lookup, not just the wording.
const QString kAutoSelect = QStringLiteral("自动选择");

void log(const QString& message)
{
    logLine(u"TrayService", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A string gives its bare text, because dump would keep the JSON quotes: "HK" becomes HK, while
// the number 7 becomes 7.
QString jsonText(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

}  // namespace

TrayService& TrayService::instance()
{
    // The object is never deleted, so its destructor does not run during static teardown, when
    // other Qt objects may already be gone.
    static TrayService* service = new TrayService();
    return *service;
}

TrayService::TrayService()
    : _proxy(ProxyService::instance())
{
}

// Drops the link to the previous host but makes none to the new one; init does that. A host set
// after init therefore delivers no events until init runs again.
void TrayService::setHost(TrayHost* host)
{
    if (_hostConnection)
        disconnect(_hostConnection);
    // init connects only when this handle is empty, so clearing it is what allows the next host to
    // be connected.
    _hostConnection = {};
    _host = host;
}

void TrayService::resetForTests()
{
    // Going through setHost also cuts the event connection, so a fake host that is still alive no
    // longer reaches the service.
    setHost(nullptr);
    if (_proxyConnection)
        disconnect(_proxyConnection);
    _proxyConnection = {};
    _nodeNames.clear();
    _trayDelays.clear();
    _wasRunning.reset();
    _autoStartEnabled.reset();
    _colorIconPath.reset();
    _grayIconPath.reset();
    _configReloader = {};
    _processExit = {};
    // Must stay equal to the member's initial value in the class.
    _quitFallback = std::chrono::milliseconds(3000);
    // Destroying the timer cancels a pending forced exit, which would otherwise fire in a later
    // test.
    _quitTimer.reset();
}

bool TrayService::proxyRunning() const
{
    // Each state other than running counts as off, for the icon, the menu and the choice of the
    // node source alike.
    return _proxy.status().state == ProxyState::running;
}

// --- start ---

QCoro::Task<> TrayService::init()
{
    log(QStringLiteral("🚀 托盘服务初始化开始, 平台: windows"));
    // The tray gets its icon and a first menu before the names are known; until then the node
    // submenu holds only a placeholder.
    co_await updateIcon();
    co_await updateMenu();
    // The two connection checks make a repeated init harmless: a second connection would run each
    // handler twice per signal.
    if (_host && !_hostConnection)
        _hostConnection = connect(_host, &TrayHost::trayEvent, this, &TrayService::onTrayEvent);
    if (!_proxyConnection)
        _proxyConnection = connect(&_proxy, &ProxyService::changed, this, &TrayService::onProxyStateChanged);
    co_await loadNodes();
    log(QStringLiteral("✅ 托盘服务初始化完成"));
}

// --- icon ---

QCoro::Task<> TrayService::updateIcon()
{
    // Read once before the awaits, so that the log line and the chosen icon agree even if the
    // proxy changes meanwhile.
    const bool running = proxyRunning();
    log(QStringLiteral("更新托盘图标: ") + (running ? QStringLiteral("彩色") : QStringLiteral("灰度")));
    try {
        // The colour path is fetched even for the grey icon, since it is the fallback when the
        // grey file cannot be built.
        const QString color = co_await colorIcon();
        QString chosen = color;
        if (!running) {
            const std::optional<QString> gray = co_await buildGrayIcon();
            if (gray)
                chosen = *gray;
        }
        // Checked after the awaits because the host can be destroyed while they are suspended; the
        // QPointer then reads null. The exception only leads to the log line below.
        if (!_host)
            throw std::runtime_error("托盘不可用");
        _host->setIcon(chosen);
        _host->setToolTip(QString::fromUtf8(kToolTip));
    } catch (const std::exception& error) {
        log(QStringLiteral("设置托盘图标失败: ") + errorText(error));
    }
}

// --- following the proxy ---

void TrayService::onProxyStateChanged()
{
    const bool running = proxyRunning();
    // The signal also arrives for changes that leave the running state alone, and these skip the
    // icon. With no earlier value the first signal always draws it; after that running to running
    // does nothing and running to stopped redraws.
    if (!_wasRunning || *_wasRunning != running) {
        _wasRunning = running;
        updateIcon();  // not awaited
    }
    // Names are fetched here only while there are none and a source exists. loadNodes rebuilds the
    // menu itself once it has names, hence the either-or. Later changes of the node list come in
    // through refreshNodes.
    if (_nodeNames.isEmpty() && (running || _proxy.subscription()))
        loadNodes();  // not awaited
    else
        updateMenu();  // not awaited
}

QCoro::Task<> TrayService::refreshNodes()
{
    co_await loadNodes();
}

QCoro::Task<> TrayService::loadNodes()
{
    // The running core is asked first and the subscription serves as the second source. An
    // exception leaves the previous names and the menu as they were.
    try {
        if (proxyRunning()) {
            const Json groups = co_await CoreController::instance().getProxies();
            // The same main group as the connection's (never "GLOBAL", whose members are groups and
            // policies).
            const std::optional<QString> mainGroup = ProxyService::findMainGroup(groups);
            if (mainGroup) {
                // The answer is keyed by group name in UTF-8, which is what toStdString yields.
                const auto found = groups.find(mainGroup->toStdString());
                if (found != groups.end() && found->is_object()) {
                    const Json& info = *found;
                    QStringList names;
                    const auto all = info.find("all");
                    if (all != info.end() && all->is_array())
                        for (const Json& name : *all)
                            names << jsonText(name);
                    // Stored before updateMenu, which reads the names from the member.
                    _nodeNames = names;
                    log(QStringLiteral("从内核获取 %1 个节点").arg(names.size()));
                    co_await updateMenu();
                    co_return;
                }
            }
        }
        // Holding a reference is sound here because nothing suspends between this line and its
        // last use; a co_await in between would let the subscription be replaced underneath it.
        const std::optional<Subscription>& subscription = _proxy.subscription();
        if (subscription && !subscription->nodes().isEmpty()) {
            QStringList names;
            for (const ProxyNode& node : subscription->nodes())
                names << node.name();
            _nodeNames = names;
            log(QStringLiteral("从订阅获取 %1 个节点").arg(names.size()));
            co_await updateMenu();
            co_return;
        }
        // Reached when neither source has names. The list keeps its former content and no rebuild
        // follows.
        log(QStringLiteral("暂无可用节点"));
    } catch (const std::exception& error) {
        log(QStringLiteral("加载节点失败: ") + errorText(error));
    }
}

// --- menu ---

QCoro::Task<> TrayService::updateMenu()
{
    // Builds wait for the core; a build that a newer one has overtaken hands nothing over.
    const quint64 build = ++_menuBuild;
    // Label, check mark and click action all use this one value, so a click does what the label
    // offered even if the proxy has changed since the build.
    const bool running = proxyRunning();
    QList<TrayMenuItem> items;
    items << TrayMenuItem::normal(QStringLiteral("面板"), [this] { showMainWindow(); });
    items << TrayMenuItem::separator();
    // (No temporaries beside a co_await: this compiler destroys them twice.)
    const QList<TrayMenuItem> nodeItems = co_await nodeSubmenu();
    items << TrayMenuItem::submenuOf(QStringLiteral("节点选择"), nodeItems);
    // The label names what a click will do and the check mark shows the present state: a running
    // proxy gives a checked "关闭代理", a stopped one an unchecked "开启代理".
    items << TrayMenuItem::checkbox(running ? QStringLiteral("关闭代理") : QStringLiteral("开启代理"), running,
                                    [this, running] { toggleProxy(running); });
    items << TrayMenuItem::separator();

    const QString mode = _proxy.selectedMode();
    QList<TrayMenuItem> modes;
    // The labels are also the mode values: the same text is compared with the selected mode and
    // passed to setSelectedMode, so translating them would break both.
    for (const QString& label : {QStringLiteral("智能"), QStringLiteral("全局")})
        modes << TrayMenuItem::checkbox(label, label == mode, [this, label] { selectMode(label); });
    items << TrayMenuItem::submenuOf(QStringLiteral("模式"), modes);
    items << TrayMenuItem::checkbox(QStringLiteral("TUN 模式"), _proxy.tunEnabled(), [this] { toggleTun(); });
    items << TrayMenuItem::separator();

    // The last point where the build can suspend. The first build may wait for schtasks here;
    // later ones usually get the cached answer.
    const bool autoStart = co_await autoStartState();
    items << TrayMenuItem::checkbox(QStringLiteral("开机自启"), autoStart, [this] { toggleAutoStart(); });
    items << TrayMenuItem::normal(QStringLiteral("重载配置"), [this] { reloadConfig(); });
    items << TrayMenuItem::separator();
    // The click handler returns before the clean-up starts.
    items << TrayMenuItem::normal(QStringLiteral("退出"), [this] { QTimer::singleShot(0, this, [this] { quit(); }); });

    // Say build 1 waits for the core while build 2 starts: the counter is 2, so build 1 finds 1 !=
    // 2 and drops its items, whichever finishes first. The check has to follow the last co_await,
    // so that nothing can slip in before the hand-over.
    if (build != _menuBuild)
        co_return;
    if (_host)
        _host->setContextMenu(items);
}

QCoro::Task<QList<TrayMenuItem>> TrayService::nodeSubmenu()
{
    QList<TrayMenuItem> items;
    // The placeholder has no action, so clicking it does nothing.
    if (_nodeNames.isEmpty()) {
        items << TrayMenuItem::normal(QStringLiteral("暂无节点"));
        co_return items;
    }
    // During a test the entry has no action either, so the menu cannot start a second one.
    if (_proxy.isDelayTesting())
        items << TrayMenuItem::normal(QStringLiteral("测试中..."));
    else
        items << TrayMenuItem::normal(QStringLiteral("延迟测试"), [this] { runDelayTest(); });
    items << TrayMenuItem::separator();

    const QString autoLabel = co_await autoSelectLabel();
    // Read after the await, so that the check marks show the selection at this moment and not the
    // one from before the core answered.
    const QString selected = _proxy.selectedNode();
    items << TrayMenuItem::checkbox(autoLabel, selected == kAutoSelect, [this] { selectNode(kAutoSelect); });
    items << TrayMenuItem::separator();
    // Each action holds its own copy of the name, because the list may be replaced long before the
    // click. as_const keeps the loop from detaching the shared list.
    for (const QString& name : std::as_const(_nodeNames))
        items << TrayMenuItem::checkbox(nodeLabel(name), name == selected, [this, name] { selectNode(name); });
    co_return items;
}

QCoro::Task<QString> TrayService::autoSelectLabel()
{
    // Only a connected core that holds a configuration can name the node; otherwise the request would
    // only wait for a connection and hold the menu back.
    if (!DesktopCoreService::instance().isConnected() || !(proxyRunning() || _proxy.isCoreReady()))
        co_return kAutoSelect;
    // The first group whose name contains the automatic-selection text and whose "now" is filled
    // wins. With "now" set to "HK 01" the label becomes "自动选择 -> HK 01"; with no such group, or on
    // an error, it stays the plain text.
    try {
        const Json groups = co_await CoreController::instance().getProxies();
        // Keys exist only on a JSON object; calling key() while walking an array would throw.
        if (groups.is_object()) {
            for (auto it = groups.begin(); it != groups.end(); ++it) {
                if (!QString::fromStdString(it.key()).contains(kAutoSelect) || !it.value().is_object())
                    continue;
                const auto now = it.value().find("now");
                if (now == it.value().end() || now->is_null())
                    continue;
                const QString name = jsonText(*now);
                if (!name.isEmpty())
                    co_return kAutoSelect + QStringLiteral(" -> ") + name;
            }
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("获取自动选择节点失败: ") + errorText(error));
    }
    co_return kAutoSelect;
}

// Current results of ProxyService come first, then the copy saved after the last test from the
// tray. A delay of 85 gives "HK [85ms]", a negative one "HK [超时]", and an untested node keeps its
// bare name.
QString TrayService::nodeLabel(const QString& name) const
{
    // The local copy keeps the iterator valid for the lookup.
    const QHash<QString, int> results = _proxy.delayResults();
    std::optional<int> delay;
    if (const auto it = results.constFind(name); it != results.cend())
        delay = *it;
    else if (const auto copy = _trayDelays.constFind(name); copy != _trayDelays.cend())
        delay = *copy;
    if (!delay)
        return name;
    if (*delay < 0)
        return name + QStringLiteral(" [超时]");
    return name + QStringLiteral(" [%1ms]").arg(*delay);
}

QCoro::Task<bool> TrayService::autoStartState()
{
    bool shown = false;
    // The cache spares a schtasks process on each menu rebuild. toggleAutoStart updates it or
    // empties it, and an empty one makes the next build ask again.
    if (_autoStartEnabled) {
        shown = *_autoStartEnabled;
    } else {
        try {
            shown = co_await WindowsAdminStartup::instance().isEnabled();
            _autoStartEnabled = shown;
        } catch (const std::exception& error) {
            log(QStringLiteral("获取开机自启状态失败: ") + errorText(error));
            shown = false;
        }
    }
    log(QStringLiteral("开机自启状态: %1 (缓存: %2)")
            .arg(boolText(shown), _autoStartEnabled ? boolText(*_autoStartEnabled) : QStringLiteral("null")));
    co_return shown;
}

// --- tray events ---

void TrayService::onTrayEvent(const TrayEvent& event)
{
    // Only the press of a button acts; reacting to the release as well would handle one click
    // twice.
    switch (event.type) {
    case TrayEvent::Type::leftMouseDown:
        showMainWindow();  // not awaited
        break;
    case TrayEvent::Type::rightMouseDown:
        // This runs as a slot, and Qt does not support exceptions leaving a slot, so a menu that
        // fails to open is simply skipped.
        try {
            if (_host)
                _host->popUpContextMenu();
        } catch (const std::exception&) {
        }
        break;
    case TrayEvent::Type::leftMouseUp:
    case TrayEvent::Type::rightMouseUp:
    case TrayEvent::Type::menuItemClick:  // the host has run the item's action
        break;
    }
}

// --- click actions ---

QCoro::Task<> TrayService::showMainWindow()
{
    try {
        co_await WindowService::instance().showWindow();
    } catch (const std::exception&) {
        // No window to show: nothing else to do.
    }
}

QCoro::Task<> TrayService::toggleProxy(bool wasRunning)
{
    try {
        if (wasRunning) {
            co_await _proxy.disconnect();
        } else {
            // A copy, since the stored subscription may be replaced while connect is suspended.
            const std::optional<Subscription> subscription = _proxy.subscription();
            log(QStringLiteral("尝试开启代理，订阅: %1 个节点").arg(subscription ? subscription->nodes().size() : 0));
            if (!subscription) {
                log(QStringLiteral("无可用订阅，请先在应用内连接"));
            } else {
                const Subscription chosen = *subscription;
                const bool forceReload = false;
                co_await _proxy.connect(chosen, forceReload);
            }
        }
    } catch (const std::exception&) {
        // ProxyService reports its own failures.
    }
    // Runs after a failure or a missing subscription too, so the check mark returns to the real
    // state.
    co_await updateMenu();
}

// The name is taken by value because the rebuilt menu may destroy the action that held it while
// this coroutine is suspended; its frame keeps its own copy. The same goes for selectMode.
QCoro::Task<> TrayService::selectNode(QString name)
{
    try {
        co_await _proxy.setSelectedNode(name);
    } catch (const std::exception&) {
        // ProxyService reports its own failures.
    }
    co_await updateMenu();
}

QCoro::Task<> TrayService::selectMode(QString mode)
{
    try {
        co_await _proxy.setSelectedMode(mode);
    } catch (const std::exception&) {
        // ProxyService reports its own failures.
    }
    co_await updateMenu();
}

QCoro::Task<> TrayService::toggleTun()
{
    // Flips the setting as it is at the click, unlike toggleProxy, which follows what the menu
    // showed.
    const bool enabled = !_proxy.tunEnabled();
    try {
        co_await _proxy.setTunEnabled(enabled);
    } catch (const std::exception& error) {
        log(QStringLiteral("TUN 设置失败: ") + errorText(error));
    }
    co_await updateMenu();
}

QCoro::Task<> TrayService::runDelayTest()
{
    // The menu may be older than the state, so both conditions are checked again at the click.
    if (_proxy.isDelayTesting() || _nodeNames.isEmpty())
        co_return;
    log(QStringLiteral("触发延迟测试，委托给 ProxyService"));
    const std::optional<Subscription> subscription = _proxy.subscription();
    if (!subscription || subscription->nodes().isEmpty()) {
        log(QStringLiteral("无可用订阅节点"));
        co_return;
    }
    // The test needs full node objects, which only the subscription has; the tray's own list holds
    // just names.
    const QList<ProxyNode> nodes = subscription->nodes();
    try {
        co_await _proxy.testAllDelays(nodes);
    } catch (const std::exception&) {
        // A refused or failed test leaves the results as they were.
    }
    // nodeLabel falls back to this copy for nodes that ProxyService no longer has a result for.
    _trayDelays = _proxy.delayResults();
    co_await updateMenu();
    log(QStringLiteral("延迟测试完成，已同步 %1 个节点延迟").arg(_trayDelays.size()));
}

QCoro::Task<> TrayService::toggleAutoStart()
{
    log(QStringLiteral("点击了开机自启"));
    // An unknown state counts as off, so the click then tries to enable.
    const bool current = _autoStartEnabled.value_or(false);
    log(QStringLiteral("当前期望状态: ") + boolText(current));
    try {
        if (current) {
            log(QStringLiteral("正在禁用开机自启 (Windows 任务计划)..."));
            co_await WindowsAdminStartup::instance().disable();
            _autoStartEnabled = false;
            log(QStringLiteral("✅ 已禁用开机自启"));
        } else {
            log(QStringLiteral("正在启用开机自启 (Windows 任务计划)..."));
            if (co_await WindowsAdminStartup::instance().enable()) {
                _autoStartEnabled = true;
                log(QStringLiteral("✅ 已启用开机自启"));
            } else {
                // Emptied instead of set to false, so that the rebuild below asks for the actual
                // state.
                _autoStartEnabled.reset();
                log(QStringLiteral("❌ 启用开机自启失败，计划任务创建失败"));
            }
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("切换开机自启失败: ") + errorText(error));
        // std::exception is polymorphic, so typeid names the class actually thrown, not the base
        // class.
        log(QStringLiteral("堆栈: ") + QString::fromLatin1(typeid(error).name()));
        _autoStartEnabled.reset();
    }
    log(QStringLiteral("更新托盘菜单..."));
    co_await updateMenu();
    log(QStringLiteral("托盘菜单更新完成"));
}

QCoro::Task<> TrayService::reloadConfig()
{
    log(QStringLiteral("点击了重载配置"));
    log(QStringLiteral("开始重载配置..."));
    try {
        // Without a reloader the log gets a readable reason instead of the bad_function_call that
        // an empty std::function throws.
        if (!_configReloader)
            throw std::runtime_error("配置重载不可用");
        // Awaited to its end before the window shows and returns to the root route, so the pages
        // open on the reloaded services. If it throws, window and route stay untouched.
        co_await _configReloader();
        log(QStringLiteral("✅ 服务重新初始化完成，准备跳转..."));
        co_await WindowService::instance().showWindow();
        NavigationService& navigator = RootApp::rootNavigatorKey();
        if (navigator.hasNavigator()) {
            navigator.resetTo(QStringLiteral("/"));
            log(QStringLiteral("✅ 已跳转到根路由"));
        } else {
            log(QStringLiteral("⚠️ Navigator 不可用"));
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("重载配置失败: ") + errorText(error));
    }
    log(QStringLiteral("重载配置完成"));
}

QCoro::Task<> TrayService::quit()
{
    // The process ends after the fallback time even when the clean-up below hangs.
    _quitTimer = Clock::instance().createTimer();
    connect(_quitTimer.get(), &ClockTimer::timeout, this, [this] {
        log(QStringLiteral("保底强制退出"));
        endProcess(0);
    });
    // Started before the first await, since a hanging clean-up step would never let a later line
    // run.
    _quitTimer->start(_quitFallback, true);

    try {
        // The system proxy goes first, so that Windows stops directing traffic to the core before
        // it shuts down. An exception skips the remaining steps, but the process still ends.
        co_await SystemProxyService::disable();
        log(QStringLiteral("系统代理已禁用"));
        co_await CoreController::instance().stop();
        log(QStringLiteral("内核已关闭"));
    } catch (const std::exception& error) {
        log(QStringLiteral("退出清理出错: ") + errorText(error));
    }
    log(QStringLiteral("退出应用"));
    // With an exit hook set, endProcess returns, and a timer left running would call it again. The
    // timer can be null if the state was reset during the clean-up.
    if (_quitTimer)
        _quitTimer->stop();
    endProcess(0);
}

void TrayService::endProcess(int code)
{
    // The hook replaces the whole ending: the host is kept and nothing is flushed.
    if (_processExit) {
        _processExit(code);
        return;
    }
    // The icon goes with its host, so that no stale icon stays in the notification area.
    if (_host)
        delete _host.data();
    // _Exit runs no destructors or atexit handlers and need not flush, so buffered C output, such
    // as late log lines, has to be written here.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace app
