#pragma once

// The title bar follows the Windows app theme ("AppsUseLightTheme"). Plain Win32, no Qt.

#ifdef _WIN32
#include <windows.h>

#include <optional>

namespace host::win {

inline constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Whether apps should be dark: "AppsUseLightTheme" is 0. Nothing when the value cannot be read.
std::optional<bool> appsUseDarkTheme();

// Sets the window's dark-mode attribute (DWMWA_USE_IMMERSIVE_DARK_MODE, 20) after the setting; leaves
// the title bar unchanged when the setting cannot be read. True when the attribute was set.
bool applyWindowTheme(HWND window);

}  // namespace host::win
#endif
