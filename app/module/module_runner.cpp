#include "module/module_runner.h"

#include "log/log.h"
#include "log/qt_message_log.h"
#include "module/module_startup.h"
#include "module/qml_modules.h"
#include "platform/process_end.h"
#include "platform/process_uptime.h"
#include "screens/account/about_screen.h"
#include "screens/account/auth_checker.h"
#include "screens/home/home_screen.h"
#include "screens/home/main_screen.h"
#include "shell/startup_state.h"
#include "shell/tray/tray_service.h"
#include "shell/time_check_service.h"
#include "shell/update/update_dialog.h"
#include "shell/update/version_service.h"
#include "shell/window/window_host.h"
#include "shell/window/window_service.h"
#include "ui/icon_font.h"
#include "ui/qml_network_factory.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>
#include <QNetworkProxyFactory>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace app {
namespace {

// Start-up work that waits for the first frame of the first page, and whether that frame was shown.
struct FirstFrameWork {
    bool shown = false;
    std::vector<std::function<void()>> waiting;

    static FirstFrameWork& instance()
    {
        static FirstFrameWork work;
        return work;
    }
    void runWaiting()
    {
        shown = true;
        const std::vector<std::function<void()>> work = std::move(waiting);
        waiting.clear();
        for (const std::function<void()>& start : work)
            start();
    }
};

// A window that the desktop never draws (kept minimised or hidden) holds that work back at most this long
// after it was handed over (the start-up releases the frame within 3 s).
constexpr std::chrono::seconds kFirstFrameFallback{5};

// One line when the first frame of the first page is on the screen: how long the user waited for it.
// The work that waited for that frame starts on the next turn of the event loop.
void watchFirstFrame(QQuickWindow* window)
{
    if (!window)
        return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection] {
        if (!StartupState::instance().frameReleased())
            return;
        QObject::disconnect(*connection);
        logLine(u"Main", QStringLiteral("🖼️ 首帧已显示: 进程启动后 %1ms").arg(processUptimeMs()));
        QTimer::singleShot(0, QCoreApplication::instance(), [] { FirstFrameWork::instance().runWaiting(); });
    });
}

void afterFirstFrame(std::function<void()> work)
{
    FirstFrameWork& frame = FirstFrameWork::instance();
    if (frame.shown) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
        return;
    }
    frame.waiting.push_back(std::move(work));
    QTimer::singleShot(kFirstFrameFallback, QCoreApplication::instance(), [] {
        if (!FirstFrameWork::instance().shown)
            FirstFrameWork::instance().runWaiting();
    });
}

// The configuration's first HTTPS request, before the first frame, waits for the TLS back-end (its
// plugins, OpenSSL and the default settings) and for the first reading of the system's proxy settings. A
// worker thread prepares both while the window is built, so that the request finds them ready (both are
// locked: the request waits for the rest at worst).
void prepareNetworkInBackground()
{
    QThreadPool::globalInstance()->start([] {
#if QT_CONFIG(ssl)
        (void)QSslConfiguration::defaultConfiguration();
#endif
        (void)QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("https://proxy-check.invalid/"))));
    });
}

// The about page's check keeps its last answer for the dialog that offers it.
using FoundUpdate = std::shared_ptr<std::optional<UpdateCheckResult>>;

QCoro::Task<std::optional<QString>> aboutUpdateCheck(FoundUpdate found)
{
    *found = co_await VersionService::instance().checkForUpdate();
    if (!*found)
        co_return std::nullopt;
    // A copy: the task's promise takes what co_return gives by moving from it.
    QString version = (*found)->latestVersion;
    co_return version;
}

QCoro::Task<> aboutUpdateDialog(FoundUpdate found, QString version)
{
    if (!*found || (*found)->latestVersion != version)
        co_return;
    // The page has checked that it is still shown; the dialog lies over the whole window.
    UpdateCheckResult result = **found;
    co_await showUpdateDialog(QCoreApplication::instance(), std::move(result));
}

}  // namespace

void installUpdateChecks()
{
    AuthChecker::setStartupChecks({
        [] { return VersionService::instance().checkForUpdate(); },
        [](QObject* context, UpdateCheckResult result) { return showUpdateDialog(context, std::move(result)); },
        [](QObject* context) { return TimeCheckService::instance().checkAndWarn(context); },
    });
    const FoundUpdate found = std::make_shared<std::optional<UpdateCheckResult>>();
    AboutScreen::setUpdateCheck([found] { return aboutUpdateCheck(found); },
                                [found](QString version) { return aboutUpdateDialog(found, std::move(version)); });
}

void installMainFrameActions()
{
    // The second back press leaves the application the way the tray's quit does: system proxy off,
    // core stopped, then the process ends.
    MainScreen::setExitAction([] { TrayService::instance().quit(); });
    HomeScreen::setTrayRefresh([] { TrayService::instance().refreshNodes(); });
}

QQmlApplicationEngine* loadRootView()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    // The icon font joins the font database before any window exists: a font added later makes every
    // window drop its fonts and lay out all its texts again before it draws.
    (void)IconFont::instance().family();

    // Never freed: QML objects may outlive any scope here until the process ends.
    auto* engine = new QQmlApplicationEngine();
    // Whatever QML loads from the web is bounded in size, time and decoded pixels.
    QmlNetworkFactory::install(engine);
    engine->addImportPath(QStringLiteral("qrc:/"));
    // The root view comes up with its window hidden; the start-up releases the first frame.
    engine->load(QUrl(QString::fromLatin1(kMainQmlUrl)));
    if (engine->rootObjects().isEmpty())
        return nullptr;
    return engine;
}

int runModule(const QStringList& arguments)
{
    Q_UNUSED(arguments);  // the module reads no command-line options
    prepareNetworkInBackground();
    // Qt's own messages go to our log, with its line cap and masking.
    installQtMessageHandler();
    QQmlApplicationEngine* engine = loadRootView();
    if (!engine) {
        logLine(u"Main", QStringLiteral("界面加载失败"));
        return 1;
    }
    // The window service drives the root window (shape, show, hide to the tray, close requests).
    auto* host = new QtWindowHost(QCoreApplication::instance());
    host->attach(qobject_cast<QWindow*>(engine->rootObjects().constFirst()));
    WindowService::instance().setHost(host);
    watchFirstFrame(qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst()));
    ModuleStartup::Options startup;
    startup.afterFirstFrame = afterFirstFrame;
    ModuleStartup::run(engine, std::move(startup));  // runs on its own alongside the event loop
    const int code = QApplication::exec();
    // The host destroys the application object next: nothing of ours may still run by then.
    endProcessWideObjects();
    return code;
}

}  // namespace app
