#include "auth_checker.h"

#include "panel/token_service.h"
#include "platform/clock.h"
#include "shell/log/log.h"
#include "shell/ui/navigation_service.h"

#include <QPointer>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"AuthChecker", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

AuthChecker::AuthChecker(QObject* parent)
    : QObject(parent)
{
}

DeviceType AuthChecker::deviceType()
{
    static const DeviceType detected = DeviceType::desktop;
    return detected;
}

void AuthChecker::start()
{
    if (_started)
        return;
    _started = true;
    logBuild(QStringLiteral("ConnectionState.waiting"));
    log(QStringLiteral("显示加载中..."));
    run();  // runs on its own; it checks that the page still exists after every wait
}

QCoro::Task<bool> AuthChecker::checkAuthState()
{
    log(QStringLiteral("开始检查认证状态..."));
    co_await Clock::instance().sleep(kWait);
    const bool loggedIn = co_await isLoggedIn();
    log(QStringLiteral("认证状态: isLoggedIn=") + flag(loggedIn));
    co_return loggedIn;
}

QCoro::Task<> AuthChecker::run()
{
    QPointer<AuthChecker> self(this);
    bool loggedIn = false;
    bool failed = false;
    try {
        loggedIn = co_await checkAuthState();
    } catch (const std::exception& error) {
        failed = true;
        if (self)
            log(QStringLiteral("登录检查失败: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    _result = loggedIn && !failed;
    _failed = failed;
    emit changed();
    logBuild(QStringLiteral("ConnectionState.done"));

    QString route;
    if (*_result) {
        log(QStringLiteral("✓ 用户已登录，显示 MainScreen"));
        route = QStringLiteral("/main");
    } else {
        log(QStringLiteral("✗ 用户未登录，显示 LoginScreen"));
        // Only a television would get the TV login page instead; this platform is always a desktop.
        Q_ASSERT(deviceType() == DeviceType::desktop);
        route = QStringLiteral("/login");
    }
    NavigationService::instance().resetTo(route);
}

void AuthChecker::logBuild(const QString& connectionState) const
{
    const bool hasData = _result.has_value() && !_failed;
    const QString data = hasData ? flag(*_result) : QStringLiteral("null");
    log(QStringLiteral("build: connectionState=") + connectionState + QStringLiteral(", hasData=") + flag(hasData)
        + QStringLiteral(", data=") + data);
}

}  // namespace app
