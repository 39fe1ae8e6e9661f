#pragma once

#include "shell/window/window_ext_channel.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace app {

class WindowHost;

// What the clean-up at exit switches off. Start-up fills these in from the proxy area: the system proxy
// off (SystemProxyService.disable) and the core stopped (CoreController.stop). Each throws on failure;
// one left empty is skipped.
struct ExitCleanup {
    std::function<QCoro::Task<>()> disableSystemProxy;
    std::function<QCoro::Task<>()> stopCore;
};

// The outermost piece of the UI: turns every close request of the window into hiding it to the tray,
// puts the window back into the taskbar when it gets the focus or is woken up from outside, and runs
// the one clean-up (system proxy off, core stopped) when the application is about to end.
class WindowServiceScope : public QObject, public WindowExtListener {
    Q_OBJECT
public:
    explicit WindowServiceScope(ExitCleanup cleanupActions, QObject* parent = nullptr);
    ~WindowServiceScope() override;

    // Registers the listeners (window events, application state, "window_ext", exit requests).
    void attach();
    void detach();

    QCoro::Task<> handleWindowClose();
    QCoro::Task<> handleWindowFocus();
    void onTaskbarCreated() override {}
    void onShouldTerminate() override {}
    void onWindowWokenUp() override;
    void onWindowActivated() override;
    // An application state change, in the toolkit's text form; "detached" starts the clean-up.
    void handleLifecycleState(const QString& state);
    // An exit request: cleans up, then lets the exit go on (always true).
    QCoro::Task<bool> handleExitRequest();
    void handleDetach();
    // Runs at most once per process; never throws.
    QCoro::Task<> cleanup();

    bool isCleaningUp() const { return _isCleaningUp; }
    // How long the exit waits for the core to stop (1 s).
    void setCoreStopTimeout(std::chrono::milliseconds timeout) { _coreStopTimeout = timeout; }
    // What lets an exit go on after the clean-up; by default the application quits.
    void setExitFunction(std::function<void()> exit) { _exit = std::move(exit); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> answerExitRequest();

    ExitCleanup _actions;
    bool _attached = false;
    bool _isCleaningUp = false;
    bool _exitAllowed = false;
    bool _exitRequestRunning = false;
    std::chrono::milliseconds _coreStopTimeout{1000};
    std::function<void()> _exit;
    QPointer<WindowHost> _host;
    QList<QMetaObject::Connection> _connections;
};

}  // namespace app
