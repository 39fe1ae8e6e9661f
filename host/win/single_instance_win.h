#pragma once

// One running client per machine on Windows: a named mutex, and the raise of the running client's
// main window by a second start. Plain Win32, no Qt.

#ifdef _WIN32
#include <windows.h>

namespace host::win {

inline constexpr wchar_t kMutexName[] = L"Global\\VemraAppSingleInstanceMutex";
// The class of the main window, which a second start looks for (any title).
inline constexpr wchar_t kWindowClass[] = L"PENDRIX_HOST_WINDOW";

struct InstanceGate {
    HANDLE mutex = nullptr;    // none: no protection, the client runs all the same
    bool anotherRuns = false;  // the mutex existed already
};

// Creates the mutex, asking to own it.
InstanceGate enterSingleInstance(const wchar_t* mutexName = kMutexName);
// Releases and closes the mutex (when there is one).
void leaveSingleInstance(InstanceGate& gate);

// Brings a window to the front the way a second start does: restored when minimised, topmost and
// back, shown, foreground, top of the Z order (with this thread's input attached to the window's
// thread meanwhile when they differ).
void raiseWindow(HWND window);

// A second start lets the running client bring its window to the front, which Windows allows only
// to the process that has the foreground.
void allowForegroundHandOver();

// The second start: finds the running main window by its class and raises it. False when no such
// window exists (the first client is still starting); the second start ends with 0 either way.
bool raiseRunningInstance(const wchar_t* windowClass = kWindowClass);

}  // namespace host::win
#endif
