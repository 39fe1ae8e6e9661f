/*
 * Passes each line to the sink when one is set, otherwise to the debugger; the sink gets the line
 * without the line feed.
 */
#include "platform/win/debug_output_win.h"

#ifdef _WIN32
#include <windows.h>

namespace app::windows {

namespace {

DebugLineSink& sink()
{
    static DebugLineSink value = nullptr;
    return value;
}

}  // namespace

void debugLine(const std::wstring& line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const std::wstring text = line + L"\n";
    OutputDebugStringW(text.c_str());
}

void setDebugLineSink(DebugLineSink value)
{
    sink() = value;
}

}  // namespace app::windows
#endif
