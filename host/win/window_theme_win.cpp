/*
 * Reads the user's light or dark app setting from the registry and passes it to the desktop window
 * manager as a window attribute. A missing setting, library or entry point ends in false before
 * any attribute is set.
 */
#include "win/window_theme_win.h"

#ifdef _WIN32
namespace host::win {

namespace {

constexpr DWORD kUseImmersiveDarkMode = 20;
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

}  // namespace

std::optional<bool> appsUseDarkTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // The stored value speaks of light, so it is inverted: 0 gives true, 1 gives false.
    return value == 0;
}

bool applyWindowTheme(HWND window)
{
    const std::optional<bool> dark = appsUseDarkTheme();
    if (!dark)
        return false;
    // The desktop window manager is asked through its library, which older systems may lack.
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (!dwm)
        return false;
    auto set = reinterpret_cast<SetWindowAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    // The attribute is a four-byte BOOL; a C++ bool would have the wrong size.
    const BOOL value = *dark ? TRUE : FALSE;
    const bool ok = set && SUCCEEDED(set(window, kUseImmersiveDarkMode, &value, sizeof(value)));
    FreeLibrary(dwm);
    return ok;
}

}  // namespace host::win
#endif
