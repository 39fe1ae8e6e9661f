/*
 * Inspects native messages before Qt handles them: a top-level window is decorated on the first
 * message seen for it, and session-end messages are answered here. Returning true keeps a message
 * from Qt.
 */
#include "windows_session_filter.h"

#include "win/app_icon_win.h"
#include "win/session_end_win.h"
#include "win/window_theme_win.h"

#include <windows.h>

#include <cstring>

namespace host {

WindowsSessionFilter::WindowsSessionFilter(std::function<void()> cleanup)
    : _cleanup(std::move(cleanup))
{
}

bool WindowsSessionFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    // Only under this type name is the pointer read as a MSG here.
    if (!message || std::strcmp(eventType.constData(), "windows_generic_MSG") != 0)
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    // A window that is its own root is top-level; insert reports true only for a handle not yet in
    // the set.
    if (msg->hwnd && GetAncestor(msg->hwnd, GA_ROOT) == msg->hwnd && _themed.insert(msg->hwnd).second) {
        win::applyWindowTheme(msg->hwnd);
        win::applyAppIcon(msg->hwnd);
    }
    LRESULT answer = 0;
    if (!win::handleSessionMessage(msg->hwnd, msg->message, msg->wParam, answer, _cleanup))
        return false;
    if (msg->message != WM_QUERYENDSESSION && msg->message != WM_ENDSESSION)
        return false;  // the theme change is Qt's to see as well
    if (result)
        *result = answer;
    return true;
}

}  // namespace host
