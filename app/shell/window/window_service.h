#pragma once

#include "shell/window/window_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace app {

// The main window's fixed shape (400 x 700, centred, no system title bar), and showing, hiding and
// focusing it. Closing the window only hides it to the tray (or minimises it where there is no tray).
class WindowService {
public:
    static WindowService& instance();

    // The window the service drives; the module's runner installs the real one, tests a fake.
    void setHost(WindowHost* host);
    WindowHost* host() const { return _host; }

    // Gives the window its shape and shows it; runs once, never throws.
    QCoro::Task<> initWindow();
    // Called by the window once it is ready to show.
    QCoro::Task<> onWindowReady();
    // Shows (restored first when minimised), focuses and puts it back into the taskbar.
    QCoro::Task<> showWindow();
    // Hides it and removes its taskbar button; the tray icon stays. Where the desktop shows no tray
    // icon (nothing would bring the window back) it is minimised instead and keeps its taskbar button.
    QCoro::Task<> hideToTray();

    bool initialised() const { return _initialised; }
    // Tests begin with a fresh service.
    void resetForTest();

    static WindowOptions windowOptions();

private:
    WindowService() = default;
    WindowHost& host_() const;

    bool _initialised = false;
    QPointer<WindowHost> _host;
};

}  // namespace app
