#pragma once

// The per-user system proxy in the registry ("Internet Settings" under HKCU), the user's values kept
// under this program's own key while the proxy is ours, and the clean-up when the Windows session
// ends. Plain Win32, no Qt.

#ifdef _WIN32
#include "platform/system_proxy_switch.h"

#include <string>
#include <vector>

namespace app::windows {

inline constexpr wchar_t kInternetSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The values "ProxyEnable" (REG_DWORD) and "ProxyServer" (REG_SZ) of the Internet Settings key under
// HKCU, written directly with the registry functions. While the proxy is ours, the user's values are
// kept under `savedKey` (a key under HKCU) as "ProxyEnable", "ProxyServer" and "Ours", the server
// this program wrote; "Ours" is written last, so a key without it keeps nothing.
class RegistrySystemProxyStore : public SystemProxyStore {
public:
    explicit RegistrySystemProxyStore(std::wstring savedKey);

    SystemProxyState current() override;
    void writeServer(const std::optional<std::string>& server) override;
    void writeEnable(const std::optional<std::uint32_t>& enable) override;
    std::optional<SavedSystemProxy> saved() override;
    void save(const SavedSystemProxy& saved) override;
    void forgetSaved() override;
    // INTERNET_OPTION_SETTINGS_CHANGED, then INTERNET_OPTION_REFRESH.
    void announce() noexcept override;

private:
    std::wstring _savedKey;
};

// Tells WinINet in this process that the settings changed: a direct connection for the process, then
// "settings changed" and "refresh". The session-end clean-up ends with it.
void refreshInternetSettings();

enum class ProxyCleanup {
    cleared,      // "ProxyEnable" is 0 and WinINet was told
    restored,     // the user's kept values are back and WinINet was told
    alreadyOff,   // neither on nor ours: nothing was changed
    notOurs,      // "ProxyServer" names another proxy: nothing was changed
    keyFailed,    // the key could not be opened
    writeFailed,  // the values could not be written; WinINet was still told
};

// The session-end clean-up: the same switch-off as disconnect (the user's kept values come back while
// "ProxyServer" still points at this program, else "ProxyEnable" 0 while it points at one of
// `ownPorts`), then WinINet is told to read its settings again. Writes "[ShutdownHandler] ..."
// diagnostics to the debug output.
ProxyCleanup clearSystemProxy(const std::vector<unsigned short>& ownPorts, const std::wstring& savedKey);

}  // namespace app::windows
#endif
