#pragma once

// Diagnostics of the Windows-only code: one line per call to the system's debug output
// (OutputDebugStringW), a line feed added. Plain Win32, no Qt.

#ifdef _WIN32
#include <string>

namespace app::windows {

using DebugLineSink = void (*)(const std::wstring& line);

// Writes "<line>\n" to the debug output, or hands the line to the sink that tests set.
void debugLine(const std::wstring& line);
// nullptr goes back to the system's debug output.
void setDebugLineSink(DebugLineSink sink);

}  // namespace app::windows
#endif
