#include "win/app_icon_win.h"

#ifdef _WIN32
#include <map>

namespace host::win {

HICON appIcon(int size)
{
    // Window classes keep using the icons they were given, so they are never destroyed.
    static std::map<int, HICON> loaded;
    const auto found = loaded.find(size);
    if (found != loaded.end())
        return found->second;
    const HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon)
        loaded.emplace(size, icon);
    return icon;
}

bool applyAppIcon(HWND window)
{
    const HICON big = appIcon(GetSystemMetrics(SM_CXICON));
    const HICON small = appIcon(GetSystemMetrics(SM_CXSMICON));
    if (!big || !small || !window)
        return false;
    SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(big));
    SetClassLongPtrW(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(small));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    return true;
}

}  // namespace host::win
#endif
