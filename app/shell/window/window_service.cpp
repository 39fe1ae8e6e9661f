/*
 * Runs the main window through the current WindowHost: initWindow shapes and shows it, then
 * showWindow and hideToTray bring it back and put it away. The host is not owned and has to be set
 * first. Without one, showWindow and hideToTray fail with an exception in their task, while
 * initWindow catches and logs it.
 */
#include "shell/window/window_service.h"

#include "shell/tray/tray_service.h"

#include "log/log.h"

#include <stdexcept>

namespace app {
namespace {

const QString kWindowTitle = QStringLiteral("Larkvale加速");

void log(const QString& message)
{
    logLine(u"WindowService", message);
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

WindowService& WindowService::instance()
{
    static auto* service = new WindowService();  // never freed
    return *service;
}

void WindowService::setHost(WindowHost* host)
{
    _host = host;
}

WindowHost& WindowService::host_() const
{
    if (!_host)
        throw std::runtime_error("窗口插件不可用");
    return *_host;
}

WindowOptions WindowService::windowOptions()
{
    WindowOptions options;
    options.title = kWindowTitle;
    return options;
}

QCoro::Task<> WindowService::initWindow()
{
    if (_initialised) {
        log(QStringLiteral("已初始化，跳过"));
        co_return;
    }
    try {
        WindowHost& window = host_();
        window.ensureInitialized();
        co_await window.waitUntilReadyToShow(windowOptions());
        co_await onWindowReady();
        // Set only after all steps have succeeded, so a later call may try again after a failure.
        _initialised = true;
        log(QStringLiteral("窗口初始化成功"));
    } catch (const std::exception& e) {
        log(QStringLiteral("窗口初始化异常: ") + errorText(e));
        // A window without its proper shape is better than none, so it is shown anyway; a second
        // failure is dropped to keep the promise not to throw.
        try {
            if (_host)
                _host->show();
        } catch (...) {
        }
    }
}

QCoro::Task<> WindowService::onWindowReady()
{
    WindowHost& window = host_();
    // Comes after waitUntilReadyToShow, since QtWindowHost freezes whatever size the window has at
    // this moment.
    window.setResizable(false);
    window.setTitle(kWindowTitle);
    window.setPreventClose(true);
    window.show();
    window.focus();
    co_return;
}

QCoro::Task<> WindowService::showWindow()
{
    WindowHost& window = host_();
    window.show();
    window.focus();
    window.setSkipTaskbar(false);
    co_return;
}

QCoro::Task<> WindowService::hideToTray()
{
    WindowHost& window = host_();
    const TrayHost* tray = TrayService::instance().host();
    if (!tray || !tray->isAvailable()) {
        // No tray icon to come back from: a hidden window would leave the client running unseen.
        log(QStringLiteral("没有系统托盘，窗口最小化"));
        window.minimize();
        co_return;
    }
    // Hidden before the taskbar button goes: QtWindowHost changes a window flag for that and shows
    // a window again if it was visible before and lost its visibility by the change.
    window.hide();
    window.setSkipTaskbar(true);
    co_return;
}

void WindowService::resetForTest()
{
    _initialised = false;
}

}  // namespace app
