/*
 * Answers three window messages on behalf of a caller, which may use result only after a return of
 * true.
 */
#include "win/session_end_win.h"

#ifdef _WIN32
#include "win/window_theme_win.h"

#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif

namespace host::win {

bool handleSessionMessage(HWND window, UINT message, WPARAM wParam, LRESULT& result, const std::function<void()>& cleanup)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // One shutdown can run cleanup here and again on WM_ENDSESSION, so it has to tolerate a
        // repeat.
        if (cleanup)
            cleanup();
        result = 1;
        return true;
    case WM_ENDSESSION:
        if (wParam == 1 && cleanup)
            cleanup();
        result = 0;
        return true;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyWindowTheme(window);
        result = 0;
        return true;
    default:
        return false;
    }
}

}  // namespace host::win
#endif
