#pragma once

// The Windows data protection API (DPAPI) in plain C++, so that it builds with mingw-w64 without Qt.
// Only on Windows.

#ifdef _WIN32
#include <string>

namespace app::windows {

// Seals bytes for the current user; false when the system refuses.
bool protectData(const std::string& plain, std::string& sealed);
// Opens bytes sealed by protectData for the same user; false when they cannot be opened.
bool unprotectData(const std::string& sealed, std::string& plain);

}  // namespace app::windows
#endif
