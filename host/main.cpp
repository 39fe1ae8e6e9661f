// pendrix: the host program. It makes the application object, keeps one running client per user,
// loads the application module and hands it control; the module runs the event loop until the
// client exits. A second start shows the running client's window and ends with 0; the end of the
// session (or SIGTERM / SIGINT) switches off a system proxy that still points at the client.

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
#include "session_end.h"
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
    QObject::connect(&sessionEnd, &host::SessionEndWatcher::endRequested, &application, [&module](int) {
        if (module.sessionEnd)
            module.sessionEnd();
        QCoreApplication::quit();
    });
#else
    host::WindowsSessionFilter windowsMessages([&module] {
        if (module.sessionEnd)
            module.sessionEnd();
    });
    application.installNativeEventFilter(&windowsMessages);
#endif
    return module.entry(argc, argv);
}
