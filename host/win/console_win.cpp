/*
 * Connects the process to a console: the parent's if it has one, else a newly allocated one when a
 * debugger is present.
 */
#include "win/console_win.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace host::win {

bool openDebugConsole()
{
    // AllocConsole fails when the process already has a console; the streams then stay as they
    // are.
    if (!AllocConsole())
        return false;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    return true;
}

ConsoleState attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return ConsoleState::attached;
    if (IsDebuggerPresent() && openDebugConsole())
        return ConsoleState::allocated;
    return ConsoleState::none;
}

}  // namespace host::win
#endif
