#pragma once

// The console of the host on Windows: a program started from a console writes to it; a program
// under a debugger gets a console of its own. Plain Win32, no Qt.

#ifdef _WIN32
namespace host::win {

enum class ConsoleState {
    attached,   // the parent's console
    allocated,  // a new one, for the debugger
    none,
};

// Attaches to the parent process's console; when there is none and a debugger is present, opens a
// console of its own (OpenDebugConsole). The standard streams of an attached console are not reopened.
ConsoleState attachConsole();

// Allocates a console and points standard output and error at it; false when none could be made.
bool openDebugConsole();

}  // namespace host::win
#endif
