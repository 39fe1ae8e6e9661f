// The module's C entry points, which the host resolves after loading data/app.so.

#include "module/module_runner.h"
#include "module/session_end_cleanup.h"
#include "shell/window/window_ext_channel.h"

#include <QStringList>

extern "C" Q_DECL_EXPORT int pendrix_app_main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    return app::runModule(arguments);
}

// A window event from the host on the "window_ext" channel ("windowWokenUp" after a second start).
extern "C" Q_DECL_EXPORT void pendrix_app_window_event(const char* method)
{
    if (method)
        app::WindowExtChannel::instance().handleMethodCall(QString::fromUtf8(method));
}

// The desktop session ends or the process is told to end.
extern "C" Q_DECL_EXPORT void pendrix_app_session_end()
{
    app::clearSystemProxyAtSessionEnd();
}

// The process is ended while the GUI thread does not answer; called on the host's watcher thread.
extern "C" Q_DECL_EXPORT void pendrix_app_end_now()
{
    app::endWithoutGuiThread();
}
