// pendrix: the host program. It makes the application object, keeps one running client per user,
// loads the application module and hands it control; the module runs the event loop until the
// client exits. A second start shows the running client's window and ends with 0; the end of the
// session (or SIGTERM / SIGINT / SIGHUP) switches off a system proxy that still points at the client.
// A signal ends the client even while its GUI thread does not answer: the ordinary end gets a short
// while, then the module's clean-up that needs no GUI thread runs and the process ends.

#include "module_loader.h"
#include "renderer_choice.h"
#include "single_instance.h"

#include "app_build_config.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include "win/console_win.h"
#include "win/single_instance_win.h"
#include "windows_session_filter.h"
#else
#include "end_signal_watcher.h"
#include "session_end.h"

#include <chrono>
#endif

#ifdef Q_OS_WIN
// Ask the drivers of machines with two GPUs to run the client on the more powerful one.
extern "C" {
__declspec(dllexport) unsigned long NvOptimusEnablement = 1;
__declspec(dllexport) int AmdPowerXpressRequestHighPerformance = 1;
}
#endif

namespace {

// The user's data folder of the client, the one the module keeps its files in.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + QString::fromUtf8(app::build::kCompanyName) + QLatin1Char('/') + QString::fromUtf8(app::build::kProductName);
}

#ifndef Q_OS_WIN
// How long the GUI thread has for the ordinary end after a signal, before the watcher ends the process
// itself: the session manager waits a few seconds at most.
constexpr std::chrono::milliseconds kOrdinaryEndGrace{1500};
#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    host::win::attachConsole();
    // One client per machine; held until the event loop has ended.
    host::win::InstanceGate gate = host::win::enterSingleInstance();
    struct GateRelease {
        host::win::InstanceGate& gate;
        ~GateRelease() { host::win::leaveSingleInstance(gate); }
    } gateRelease{gate};
    if (gate.anotherRuns)
        host::win::allowForegroundHandOver();
#endif
    host::chooseRenderer();
    // The customer-service web pages load the web engine late, from the module, when one opens; nothing
    // links it. It draws through an OpenGL context shared with the window's: that sharing and the
    // graphics API must be chosen before the application exists (what the engine's own set-up would do).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::build::kProductName));
    QApplication::setOrganizationName(QString::fromUtf8(app::build::kCompanyName));
    QApplication::setApplicationVersion(QString::fromUtf8(app::build::kProductVersion));
    QApplication::setApplicationDisplayName(QString::fromUtf8(app::build::kDisplayName));

    // Held until the module's event loop has ended.
    host::SingleInstance instance(dataFolder());
    if (instance.claim() == host::SingleInstance::Role::second)
        return 0;
#ifdef Q_OS_WIN
    if (gate.anotherRuns)
        return 0;  // a client of another user of this machine runs
#endif

    QString error;
    const host::Module module = host::loadModule(QApplication::applicationDirPath(), &error);
    if (!module) {
        std::fprintf(stderr, "[Host] cannot load data/app.so: %s\n", qPrintable(error));
        return 1;
    }

    QObject::connect(&instance, &host::SingleInstance::wokenUp, &application, [&module] {
        if (module.windowEvent)
            module.windowEvent(host::SingleInstance::kWakeUp);
    });
#ifndef Q_OS_WIN
    host::SessionEndWatcher sessionEnd;
    QObject::connect(&sessionEnd, &host::SessionEndWatcher::sessionEnding, &application, [&module] {
        if (module.sessionEnd)
            module.sessionEnd();
    });
    // Declared after the application and the module: it is stopped before either goes.
    host::EndSignalWatcher endSignals(
        {[&application, &module](int) {
             // From the watcher's thread: an event for the GUI thread, nothing more.
             QMetaObject::invokeMethod(&application, [&module] {
                 if (module.sessionEnd)
                     module.sessionEnd();
                 QCoreApplication::quit();
             }, Qt::QueuedConnection);
         },
         [&module](int number) {
             std::fprintf(stderr, "[ShutdownHandler] signal %d: the GUI thread did not end the client in %lld ms, cleaning up from the watcher\n",
                          number, static_cast<long long>(kOrdinaryEndGrace.count()));
             if (module.endNow)
                 module.endNow();
         }},
        kOrdinaryEndGrace);
#else
    host::WindowsSessionFilter windowsMessages([&module] {
        if (module.sessionEnd)
            module.sessionEnd();
    });
    application.installNativeEventFilter(&windowsMessages);
#endif
    return module.entry(argc, argv);
}
