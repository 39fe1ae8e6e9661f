/*
 * Loads the program's icon through a per-size cache and sets it on a window in two places, its
 * class and the window itself. applyAppIcon takes both sizes from appIcon, so later windows reuse
 * the handles already loaded.
 */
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
    // A failed load is not kept, so the next call for that size tries again.
    if (icon)
        loaded.emplace(size, icon);
    return icon;
}

bool applyAppIcon(HWND window)
{
    const HICON bigIcon = appIcon(GetSystemMetrics(SM_CXICON));
    const HICON smallIcon = appIcon(GetSystemMetrics(SM_CXSMICON));
    // Checked before the first change, so a missing icon leaves both class and window untouched.
    if (!bigIcon || !smallIcon || !window)
        return false;
    SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(bigIcon));
    SetClassLongPtrW(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(smallIcon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    return true;
}

}  // namespace host::win
#endif
