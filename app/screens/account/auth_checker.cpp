#include "auth_checker.h"

#include "log/log.h"
#include "panel/token_service.h"
#include "platform/clock.h"
#include "ui/navigation_service.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <exception>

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

AuthChecker::StartupChecks& startupChecks()
{
    static AuthChecker::StartupChecks checks;
    return checks;
}

// Runs the function after the window's next frame (on the next turn of the event loop when there is no
// window), unless the guard is gone by then.
void afterNextFrame(QObject* window, QObject* guard, std::function<void()> function)
{
    if (!guard)
        return;
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(quickWindow, &QQuickWindow::frameSwapped, guard, [once, function] {
            QObject::disconnect(*once);
            function();
        });
        quickWindow->update();
        return;
    }
    QTimer::singleShot(0, guard, std::move(function));
}

}  // namespace

// Where the gate's dialogs go: the gate's page and then the page it put in its place. The context
// object lives exactly that long.
struct AuthChecker::Place {
    QPointer<QObject> context;
    QPointer<QObject> window;
    bool handedOver = false;
    bool updateDialogShown = false;
};

void AuthChecker::setStartupChecks(StartupChecks checks)
{
    startupChecks() = std::move(checks);
}

AuthChecker::AuthChecker(QObject* parent)
    : QObject(parent)
    , _place(std::make_shared<Place>())
{
    _place->context = new QObject();
}

AuthChecker::~AuthChecker()
{
    // A gate that goes before it has decided takes its place with it.
    if (!_place->handedOver && _place->context)
        delete _place->context;
}

QObject* AuthChecker::context() const
{
    return _place->context;
}

DeviceType AuthChecker::deviceType()
{
    static const DeviceType detected = DeviceType::desktop;
    return detected;
}

void AuthChecker::start(QObject* window)
{
    if (window && !_place->window)
        _place->window = window;
    if (_started)
        return;
    _started = true;
    logBuild(QStringLiteral("ConnectionState.waiting"));
    log(QStringLiteral("显示加载中..."));
    run();  // runs on its own; it checks that the page still exists after every wait
    checkForUpdateOnStart();  // runs on its own, alongside the wait

    // The clock check after the gate's first frame (the window may arrive later in this turn).
    const std::shared_ptr<Place> place = _place;
    QTimer::singleShot(0, place->context, [place] {
        afterNextFrame(place->window, place->context, [place] {
            const StartupChecks checks = startupChecks();
            if (place->context && checks.checkClock)
                checks.checkClock(place->context);  // not awaited: it shows its own dialog
        });
    });
}

QCoro::Task<> AuthChecker::checkForUpdateOnStart()
{
    const std::shared_ptr<Place> place = _place;
    const StartupChecks checks = startupChecks();
    if (!checks.checkForUpdate)
        co_return;
    std::optional<UpdateCheckResult> result;
    try {
        result = co_await checks.checkForUpdate();
    } catch (const std::exception& error) {
        log(QStringLiteral("检查更新失败: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!result || !place->context || place->updateDialogShown)
        co_return;
    place->updateDialogShown = true;
    afterNextFrame(place->window, place->context, [place, checks, found = *result] {
        if (place->context && checks.showUpdateDialog)
            checks.showUpdateDialog(place->context, found);  // not awaited: its answer is not used
    });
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
    // The page shown next takes the gate's place: the start-up dialogs may still come over it, until
    // another page replaces it.
    const std::shared_ptr<Place> place = _place;
    place->handedOver = true;
    NavigationService& navigation = NavigationService::instance();
    navigation.resetTo(route);
    if (!place->context)
        co_return;
    // The place ends with the page: when another page shows alone, when the page is replaced (a
    // sign-in replaces the login page with the main frame), or when the main frame comes over the
    // page (a sign-in from the registration page above it). Nothing that finishes later shows.
    const auto end = [place] {
        if (QObject* context = place->context) {
            place->context = nullptr;  // at once: a dialog due in this same turn finds no place
            context->deleteLater();
        }
    };
    QObject::connect(&navigation, &NavigationService::resetRequested, place->context, end);
    QObject::connect(&navigation, &NavigationService::replaceTopRequested, place->context, [end, route] {
        const NavigationService& now = NavigationService::instance();
        const bool mainOverPage = route != QStringLiteral("/main") && now.pages().contains(QStringLiteral("/main"));
        if (now.depth() == 1 || mainOverPage)
            end();
    });
}

void AuthChecker::logBuild(const QString& connectionState) const
{
    const bool hasData = _result.has_value() && !_failed;
    const QString data = hasData ? flag(*_result) : QStringLiteral("null");
    log(QStringLiteral("build: connectionState=") + connectionState + QStringLiteral(", hasData=") + flag(hasData)
        + QStringLiteral(", data=") + data);
}

}  // namespace app
