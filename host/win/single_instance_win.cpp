/*
 * Detects an earlier start through a named mutex and lets the later start raise the earlier one's
 * window. The gate that enterSingleInstance returns goes to leaveSingleInstance at the end, on the
 * same thread, because a mutex can be released only by the thread that owns it.
 */
#include "win/single_instance_win.h"

#ifdef _WIN32

namespace host::win {

InstanceGate enterSingleInstance(const wchar_t* mutexName)
{
    InstanceGate gate;
    gate.mutex = CreateMutexW(nullptr, TRUE, mutexName);
    // For an existing name CreateMutexW still returns a valid handle; only the error code, read
    // before any other call, tells the two cases apart.
    gate.anotherRuns = gate.mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    return gate;
}

void leaveSingleInstance(InstanceGate& gate)
{
    if (!gate.mutex)
        return;
    // Opening an existing mutex gives no ownership, so there is only a handle to close.
    if (!gate.anotherRuns)
        ReleaseMutex(gate.mutex);
    CloseHandle(gate.mutex);
    gate.mutex = nullptr;
}

void raiseWindow(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    const DWORD ownThread = GetCurrentThreadId();
    const bool attach = windowThread != 0 && windowThread != ownThread;
    if (attach)
        AttachThreadInput(ownThread, windowThread, TRUE);
    // Going topmost lifts the window above the others; the next call takes the flag away so that
    // it does not stay pinned there.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    BringWindowToTop(window);
    if (attach)
        AttachThreadInput(ownThread, windowThread, FALSE);
}

void allowForegroundHandOver()
{
    AllowSetForegroundWindow(ASFW_ANY);
}

bool raiseRunningInstance(const wchar_t* windowClass)
{
    HWND window = FindWindowW(windowClass, nullptr);
    if (!window)
        return false;
    raiseWindow(window);
    return true;
}

}  // namespace host::win
#endif
