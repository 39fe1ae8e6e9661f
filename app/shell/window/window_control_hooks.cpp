/*
 * Builds the callbacks of the window controls from small actions on the window host. The host is
 * looked up when a callback runs, not when the hooks are made, so the hooks may exist before a
 * host is set and follow a later change of host.
 */
#include "shell/window/window_control_hooks.h"

#include "shell/window/window_service.h"

namespace app {
namespace {

template <typename F>
std::function<void()> withHost(F action)
{
    return [action] {
        if (WindowHost* host = WindowService::instance().host())
            action(*host);
    };
}

}  // namespace

WindowControls::Hooks windowControlHooks()
{
    WindowControls::Hooks hooks;
    hooks.startDragging = withHost([](WindowHost& host) { host.startDragging(); });
    hooks.minimize = withHost([](WindowHost& host) { host.minimize(); });
    hooks.hideToTray = withHost([](WindowHost&) {
        WindowService::instance().hideToTray();  // completes at once; a failure ends only this action
    });
    hooks.toggleMaximize = withHost([](WindowHost& host) {
        if (host.isMaximized())
            host.unmaximize();
        else
            host.maximize();
    });
    return hooks;
}

}  // namespace app
