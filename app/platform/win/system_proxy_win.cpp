#include "platform/win/system_proxy_win.h"

#ifdef _WIN32
#include "platform/win/debug_output_win.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>

namespace app::windows {

namespace {

void shutdownLine(const wchar_t* text)
{
    debugLine(std::wstring(L"[ShutdownHandler] ") + text);
}

std::wstring trimmed(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    const auto last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

bool isOwnAddress(const std::wstring& address, const std::vector<unsigned short>& ownPorts)
{
    const std::wstring prefix = L"127.0.0.1:";
    if (address.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::wstring digits = address.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return false;
    const unsigned long port = std::stoul(digits);
    return std::find(ownPorts.begin(), ownPorts.end(), port) != ownPorts.end();
}

// The "ProxyServer" value; empty when it is missing or not a string.
std::wstring readProxyServer(HKEY key)
{
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, L"ProxyServer", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0
        || size > 64 * 1024)
        return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, nullptr, L"ProxyServer", RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

}  // namespace

bool isOwnProxyServer(const std::wstring& server, const std::vector<unsigned short>& ownPorts)
{
    const std::wstring value = trimmed(server);
    if (value.empty())
        return false;
    if (value.find(L'=') == std::wstring::npos && value.find(L';') == std::wstring::npos)
        return isOwnAddress(value, ownPorts);
    // A per-protocol list is ours only when every entry is.
    std::size_t start = 0;
    bool any = false;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find(L';', start), value.size());
        const std::wstring entry = trimmed(value.substr(start, end - start));
        if (!entry.empty()) {
            const std::size_t equals = entry.find(L'=');
            if (equals == std::wstring::npos || !isOwnAddress(trimmed(entry.substr(equals + 1)), ownPorts))
                return false;
            any = true;
        }
        start = end + 1;
    }
    return any;
}

void refreshInternetSettings()
{
    INTERNET_PROXY_INFO direct = {};
    direct.dwAccessType = INTERNET_OPEN_TYPE_DIRECT;
    direct.lpszProxy = nullptr;
    direct.lpszProxyBypass = nullptr;
    InternetSetOptionW(nullptr, INTERNET_OPTION_PROXY, &direct, sizeof(direct));
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

ProxyCleanup clearSystemProxy(const std::vector<unsigned short>& ownPorts)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
        shutdownLine(L"Failed to open registry key");
        return ProxyCleanup::keyFailed;
    }
    if (!isOwnProxyServer(readProxyServer(key), ownPorts)) {
        RegCloseKey(key);
        shutdownLine(L"System proxy points elsewhere, left unchanged");
        return ProxyCleanup::notOurs;
    }
    const DWORD off = 0;
    const bool written = RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off))
        == ERROR_SUCCESS;
    shutdownLine(written ? L"System proxy disabled successfully" : L"Failed to disable system proxy");
    RegCloseKey(key);
    refreshInternetSettings();
    shutdownLine(L"Proxy cleanup completed");
    return written ? ProxyCleanup::cleared : ProxyCleanup::writeFailed;
}

}  // namespace app::windows
#endif
