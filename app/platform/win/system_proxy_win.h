#pragma once

// The per-user system proxy in the registry ("Internet Settings" under HKCU) and its clean-up when
// the Windows session ends. Plain Win32, no Qt.

#ifdef _WIN32
#include <string>
#include <vector>

namespace app::windows {

inline constexpr wchar_t kInternetSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Whether a "ProxyServer" value points only at this program: "127.0.0.1:<port>" with one of
// `ownPorts`, alone or as every entry of a per-protocol list ("http=127.0.0.1:<port>;https=...").
bool isOwnProxyServer(const std::wstring& server, const std::vector<unsigned short>& ownPorts);

enum class ProxyCleanup {
    cleared,      // "ProxyEnable" is 0 and WinINet was told
    notOurs,      // "ProxyServer" names another proxy: nothing was changed
    keyFailed,    // the key could not be opened
    writeFailed,  // "ProxyEnable" could not be written; WinINet was still told
};

// The session-end clean-up: switches "ProxyEnable" off while "ProxyServer" points at one of
// `ownPorts`, then tells WinINet to read its settings again. "ProxyServer" itself is left as it is.
// Writes "[ShutdownHandler] ..." diagnostics to the debug output.
ProxyCleanup clearSystemProxy(const std::vector<unsigned short>& ownPorts);

// Tells WinINet in this process that the settings changed: a direct connection for the process,
// then "settings changed" and "refresh".
void refreshInternetSettings();

}  // namespace app::windows
#endif
