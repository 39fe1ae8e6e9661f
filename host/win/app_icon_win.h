#pragma once

// The program's icon (icon group 101 of its resources) on its windows. Plain Win32, no Qt.

#ifdef _WIN32
#include <windows.h>

namespace host::win {

// The resource id of the one icon group of the executable (pendrix.rc).
inline constexpr int kAppIconId = 101;

// The program's icon at `size` x `size` pixels, loaded once per size and kept for the life of the
// process; nullptr when the program carries no such icon.
HICON appIcon(int size);

// Gives the window's class and the window itself the program's icon, at the system's large and small
// icon sizes: the title bar, the taskbar and the task switcher show it. False when the program
// carries no icon.
bool applyAppIcon(HWND window);

}  // namespace host::win
#endif
