#pragma once

// Session-end handling among the main window's messages. Plain Win32, no Qt: the host's native
// event filter passes every message of the main window here first.

#ifdef _WIN32
#include <windows.h>

#include <functional>

namespace host::win {

// WM_QUERYENDSESSION runs `cleanup` and answers 1 (the session may end); WM_ENDSESSION runs it only
// when wParam is exactly 1 (the session really ends) and answers 0; WM_DWMCOLORIZATIONCOLORCHANGED
// applies the window theme again and answers 0. True when the message was one of these and
// `result` holds the answer.
bool handleSessionMessage(HWND window, UINT message, WPARAM wParam, LRESULT& result, const std::function<void()>& cleanup);

}  // namespace host::win
#endif
