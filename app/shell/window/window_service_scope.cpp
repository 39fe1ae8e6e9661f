/*
 * Ties the window, the application and the "window_ext" channel to the window service and to the
 * clean-up at exit. attach() makes the connections and detach() undoes them. A quit event is held
 * back by the event filter while answerExitRequest awaits cleanup(); then the exit function runs,
 * and its new quit event passes because _exitAllowed is set. aboutToQuit leads to the same
 * cleanup(), where _isCleaningUp lets only the first call do the work. Tasks started from signals
 * are not awaited, so their handlers catch errors themselves.
 */
#include "shell/window/window_service_scope.h"

#include "log/log.h"
#include "platform/clock.h"
#include "shell/window/window_service.h"
#include "ui/answer_latch.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaEnum>

namespace app {
namespace {

void log(const QString& message)
{
    logLine(u"WindowService", message);
}

QString lifecycleText(Qt::ApplicationState state)
{
    return QString::fromLatin1(QMetaEnum::fromType<Qt::ApplicationState>().valueToKey(state));
}

// Runs the core stop to its end on its own and reports how it ended to the latch: an empty text when it
// stopped, else the error.
QCoro::Task<> runCoreStop(std::function<QCoro::Task<>()> stopCore, QPointer<AnswerLatch> latch)
{
    // The callable and the latch pointer are parameters held by value, so they live in this
    // coroutine even when the waiting cleanup() has given up and ended.
    QString outcome;
    try {
        co_await stopCore();
    } catch (const std::exception& e) {
        outcome = QString::fromUtf8(e.what());
        // An empty text would count as success, so an error without a message gets a text of its
        // own.
        if (outcome.isEmpty())
            outcome = QStringLiteral("未知错误");
    }
    // Null once cleanup() has timed out and the latch is deleted; the late result is then dropped.
    if (latch)
        latch->give(outcome);
}

}  // namespace

WindowServiceScope::WindowServiceScope(ExitCleanup cleanupActions, QObject* parent)
    : QObject(parent)
    , _actions(std::move(cleanupActions))
    , _exit([] { QCoreApplication::quit(); })
{
}

WindowServiceScope::~WindowServiceScope()
{
    // The channel keeps a plain pointer to this object and would call into freed memory if it
    // stayed registered.
    detach();
}

void WindowServiceScope::attach()
{
    if (_attached)
        return;
    _attached = true;
    // Signals are connected only to the host present at this moment, so the host must be set in
    // WindowService before attach().
    _host = WindowService::instance().host();
    if (_host) {
        _connections << connect(_host, &WindowHost::closeRequested, this, [this] { handleWindowClose(); });
        _connections << connect(_host, &WindowHost::focused, this, [this] { handleWindowFocus(); });
    }
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        _connections << connect(gui, &QGuiApplication::applicationStateChanged, this,
                                [this](Qt::ApplicationState state) { handleLifecycleState(lifecycleText(state)); });
    }
    WindowExtChannel::instance().addListener(this);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        _connections << connect(application, &QCoreApplication::aboutToQuit, this, &WindowServiceScope::handleDetach);
    }
    log(QStringLiteral("Registered system shutdown/exit listener"));
}

void WindowServiceScope::detach()
{
    if (!_attached)
        return;
    // Cleared so that attach() can register everything anew later.
    _attached = false;
    for (const QMetaObject::Connection& connection : std::as_const(_connections))
        disconnect(connection);
    _connections.clear();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    WindowExtChannel::instance().removeListener(this);
}

QCoro::Task<> WindowServiceScope::handleWindowClose()
{
    // The signal connection discards the task, so an error that left it would reach nobody.
    try {
        co_await WindowService::instance().hideToTray();
    } catch (const std::exception&) {
    }
}

QCoro::Task<> WindowServiceScope::handleWindowFocus()
{
    try {
        if (WindowHost* host = WindowService::instance().host()) {
            // Undoes what hideToTray did to the taskbar button. QtWindowHost returns early when
            // the button is already there, so an ordinary focus change costs nothing.
            host->setSkipTaskbar(false);
            log(QStringLiteral("Window focused, taskbar icon restored"));
        }
    } catch (const std::exception&) {
    }
    co_return;
}

void WindowServiceScope::onWindowWokenUp()
{
    log(QStringLiteral("Window woken up by external process"));
    // showWindow reports failure through its task, so a coroutine must await it to catch the
    // error. The lambda captures nothing: captures would die with the lambda object at the end of
    // this statement, while the coroutine may still be running.
    [](WindowServiceScope*) -> QCoro::Task<> {
        try {
            co_await WindowService::instance().showWindow();
        } catch (const std::exception&) {
        }
    }(this);  // not awaited
}

void WindowServiceScope::onWindowActivated()
{
    log(QStringLiteral("Window activated"));
    try {
        if (WindowHost* host = WindowService::instance().host())
            host->setSkipTaskbar(false);
    } catch (const std::exception&) {
    }
}

void WindowServiceScope::handleLifecycleState(const QString& state)
{
    log(QStringLiteral("App lifecycle changed: ") + state);
    if (state == QLatin1String("detached")) {
        log(QStringLiteral("Detected detached state, cleaning up..."));
        cleanup();  // not awaited
    }
}

QCoro::Task<bool> WindowServiceScope::handleExitRequest()
{
    log(QStringLiteral("Received exit request, cleaning up..."));
    co_await cleanup();
    co_return true;
}

void WindowServiceScope::handleDetach()
{
    log(QStringLiteral("Received onDetach event, cleaning up..."));
    cleanup();  // not awaited
}

QCoro::Task<> WindowServiceScope::cleanup()
{
    if (_isCleaningUp) {
        log(QStringLiteral("Already cleaning up, skip"));
        co_return;
    }
    // Stays set for good, even after a failure, so the clean-up is not repeated by a later exit
    // event.
    _isCleaningUp = true;
    // The scope may be destroyed while a step is awaited; self tells whether the members can still
    // be read.
    QPointer<WindowServiceScope> self(this);

    try {
        log(QStringLiteral("Cleaning up system proxy..."));
        if (_actions.disableSystemProxy)
            co_await _actions.disableSystemProxy();
        log(QStringLiteral("System proxy disabled"));
    } catch (const std::exception& e) {
        log(QStringLiteral("Cleanup failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !_actions.stopCore) {
        if (self)
            log(QStringLiteral("Core shutdown"));
        co_return;
    }

    // The stop runs on by itself; the exit waits for it at most the time-out.
    auto* latch = new AnswerLatch(this);
    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    // The time-out and the result of the stop arrive through the same latch. The leading control
    // character keeps this mark apart from ordinary error texts.
    const QString timedOut = QStringLiteral("\x01timeout");
    connect(timer.get(), &ClockTimer::timeout, latch, [latch, timedOut] { latch->give(timedOut); });
    timer->start(_coreStopTimeout, true);
    runCoreStop(_actions.stopCore, latch);  // not awaited: it finishes on its own even after the time-out
    QString outcome;
    // A stop that ends without suspending has answered before this line, and waiting for a signal
    // already past would miss it.
    if (latch->given())
        outcome = latch->given()->toString();
    else
        outcome = (co_await qCoro(latch, &AnswerLatch::answered)).toString();
    timer.reset();
    latch->deleteLater();
    if (!self)
        co_return;

    // The outcome only decides what is logged: after a time-out, a success or an error, the exit
    // goes on alike.
    if (outcome == timedOut) {
        log(QStringLiteral("Core shutdown timeout, skip"));
        log(QStringLiteral("Core shutdown"));
    } else if (outcome.isEmpty()) {
        log(QStringLiteral("Core shutdown"));
    } else {
        log(QStringLiteral("Core shutdown failed: ") + outcome);
    }
}

bool WindowServiceScope::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, so the receiver is
    // checked as well as the type.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !_exitAllowed) {
        // Hold the exit back until the clean-up has run, then let it go on.
        if (!_exitRequestRunning)
            answerExitRequest();  // not awaited: it ends by letting the exit go on
        // Further quit events during the clean-up are swallowed here too, without starting a
        // second request.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> WindowServiceScope::answerExitRequest()
{
    _exitRequestRunning = true;
    QPointer<WindowServiceScope> self(this);
    const bool goOn = co_await handleExitRequest();
    if (!self)
        co_return;
    _exitRequestRunning = false;
    if (!goOn)
        co_return;
    // Must be set before _exit(), or the filter would hold back the new quit event again.
    _exitAllowed = true;
    try {
        // Quitting may ask the windows to close first; with prevent-close still on, the window
        // would refuse and go to the tray instead.
        if (_host)
            _host->setPreventClose(false);
    } catch (const std::exception&) {
    }
    if (_exit)
        _exit();
}

}  // namespace app
