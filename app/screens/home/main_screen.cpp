#include "main_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/clock.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QVariantMap>

#include <chrono>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"MainScreen", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::function<void()>& exitAction()
{
    static std::function<void()> action;
    return action;
}

QVariantMap tab(const QString& page, const QString& icon, const QString& name)
{
    return {{QStringLiteral("page"), page}, {QStringLiteral("icon"), icon}, {QStringLiteral("name"), name}};
}

constexpr std::chrono::milliseconds kExitWindow{2000};

}  // namespace

void MainScreen::setExitAction(std::function<void()> exit)
{
    exitAction() = std::move(exit);
}

MainScreen::MainScreen(QObject* parent)
    : QObject(parent)
{
    // Home, the shop while it is enabled, and the profile page last.
    _shopEnabled = AppConfigService::instance().isShopEnabled();
    _tabs << tab(QStringLiteral("home"), QStringLiteral("home"), QStringLiteral("首页"));
    if (_shopEnabled) {
        _shopTabIndex = tabCount();
        _tabs << tab(QStringLiteral("shop"), QStringLiteral("shop"), QStringLiteral("商店"));
    }
    _profileTabIndex = tabCount();
    _tabs << tab(QStringLiteral("profile"), QStringLiteral("person"), QStringLiteral("我的"));
    log(QStringLiteral("主框架包含 %1 个标签页 (shopEnabled=%2)").arg(tabCount()).arg(flag(_shopEnabled)));
}

MainScreen::~MainScreen()
{
    _disposed = true;
    QObject::disconnect(_userListener);
}

void MainScreen::start()
{
    if (_started)
        return;
    _started = true;
    _userListener = QObject::connect(&UserProvider::instance(), &UserProvider::changed, this, [this] { _onUserStateChanged(); });
    // A user already loaded counts as seen, so that losing them later sends the frame to the login.
    _onUserStateChanged();
}

void MainScreen::setCurrentIndex(int index)
{
    if (index < 0 || index >= tabCount() || index == _currentIndex)
        return;
    _currentIndex = index;
    emit currentIndexChanged();
}

void MainScreen::switchTab(int index)
{
    if (index < 0 || index >= tabCount()) {
        log(QStringLiteral("标签页 %1 不存在，保持当前页").arg(index));
        return;
    }
    setCurrentIndex(index);
}

void MainScreen::tapTab(int index)
{
    setCurrentIndex(index);
}

void MainScreen::openShopResetTraffic()
{
    if (!_shopEnabled || !_shopTabIndex) {
        log(QStringLiteral("商店功能已关闭，无法跳转"));
        return;
    }
    setCurrentIndex(*_shopTabIndex);
    emit shopJumpRequested(QStringLiteral("resetTraffic"), 0);
}

void MainScreen::openShopPlan(qint64 planId)
{
    if (!_shopEnabled || !_shopTabIndex) {
        log(QStringLiteral("商店功能已关闭，无法跳转"));
        return;
    }
    setCurrentIndex(*_shopTabIndex);
    emit shopJumpRequested(QStringLiteral("plan"), planId);
}

void MainScreen::onBackPressed()
{
    const QDateTime now = Clock::instance().now();
    if (!_lastBackPress || _lastBackPress->msecsTo(now) >= kExitWindow.count()) {
        _lastBackPress = now;
        ToastService::instance().show(QStringLiteral("再按一次退出应用"), kExitWindow);
        return;
    }
    log(QStringLiteral("再次返回，退出应用"));
    if (exitAction())
        exitAction()();
}

void MainScreen::_onUserStateChanged()
{
    if (_disposed)
        return;
    const bool loggedIn = UserProvider::instance().hasUser();
    log(QStringLiteral("_onUserStateChanged: isLoggedIn=%1, _hasUserEverLoaded=%2, mounted=%3")
            .arg(flag(loggedIn), flag(_hasUserEverLoaded), flag(!_disposed)));
    if (loggedIn) {
        _hasUserEverLoaded = true;
        log(QStringLiteral("用户已登录，标记 _hasUserEverLoaded=true"));
        return;
    }
    if (!_hasUserEverLoaded)
        return;
    log(QStringLiteral("⚠️ 检测到用户已登出（可能是认证失效），跳转到登录页"));
    _disposed = true;  // the frame goes with the navigation history
    QObject::disconnect(_userListener);
    NavigationService::instance().resetTo(QStringLiteral("/login"));
}

}  // namespace app
