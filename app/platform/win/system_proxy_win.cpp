/*
 * Reads and writes the current user's proxy values in the registry and takes the proxy back when
 * the Windows session ends. The store's reads and writes open the key for one call and close it
 * through Key; a missing key or value becomes an empty optional, while other registry errors are
 * thrown by fail. clearSystemProxy probes the Internet Settings key, hands a SessionEndStore to
 * switchSystemProxyOff, which decides what changes, and turns the answer or an exception into a
 * ProxyCleanup. WinINet is told once afterwards, and not at all when nothing was changed.
 */
#include "platform/win/system_proxy_win.h"

#ifdef _WIN32
#include "platform/win/debug_output_win.h"

#include <windows.h>
#include <wininet.h>

#include <stdexcept>

namespace app::windows {

namespace {

constexpr DWORD kMaxText = 64 * 1024;  // bytes of one REG_SZ value that are read at most

void shutdownLine(const wchar_t* text)
{
    debugLine(std::wstring(L"[ShutdownHandler] ") + text);
}

// Takes the code that the registry functions return directly, not GetLastError. It ends up in
// decimal in the message, for example "cannot read a registry value (5)".
[[noreturn]] void fail(const char* what, LSTATUS status)
{
    throw std::runtime_error(std::string(what) + " (" + std::to_string(status) + ")");
}

// Converts in two calls: the first, without a buffer, asks for the length in UTF-16 units, the
// second fills a string of that length. A conversion that fails reports length 0 and so gives
// empty text, not an exception.
std::wstring wide(const std::string& text)
{
    // A source length of 0 is an error for MultiByteToWideChar, so empty text is answered before
    // the call.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// Same two calls as in wide, the other way round. Passing the source length keeps the terminator
// out of the count, so the result has no trailing zero byte.
std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// Closes the key when it goes.
struct Key {
    // Filled by the open and create calls, so one Key serves one open: a second open into it would
    // lose the first handle. Pass it by reference, as a copy would close the same handle twice.
    HKEY handle = nullptr;
    ~Key()
    {
        if (handle)
            RegCloseKey(handle);
    }
};

// Opens a key of HKCU for reading; false when it does not exist.
bool openForReading(const wchar_t* path, Key& key)
{
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key.handle);
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS)
        fail("cannot open the registry key", status);
    return true;
}

// Creates the key when it is missing, so the first save needs no preparation. KEY_SET_VALUE is
// enough to set and delete values, but nothing can be read through this handle.
void openForWriting(const wchar_t* path, Key& key)
{
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key.handle, nullptr);
    if (status != ERROR_SUCCESS)
        fail("cannot open the registry key for writing", status);
}

// A REG_DWORD value; empty when it is missing or of another type.
std::optional<std::uint32_t> readDword(HKEY key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a value of another type fail with ERROR_UNSUPPORTED_TYPE, which counts
    // as missing. A stored 0 stays distinct from no value, and a restore depends on that
    // difference.
    const LSTATUS status = RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE)
        return std::nullopt;
    if (status != ERROR_SUCCESS)
        fail("cannot read a registry value", status);
    return value;
}

// A REG_SZ value; empty when it is missing or of another type.
std::optional<std::string> readText(HKEY key, const wchar_t* name)
{
    DWORD size = 0;
    // Without a buffer the call reports the size in bytes, terminator included.
    LSTATUS status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE)
        return std::nullopt;
    if (status != ERROR_SUCCESS)
        fail("cannot read a registry value", status);
    if (size > kMaxText)
        throw std::runtime_error("registry value too long");
    // One unit more than reported: 20 bytes give a buffer of 11 units. A value that outgrows even
    // this between the two calls makes the second one fail and is thrown, not cut.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &size);
    if (status != ERROR_SUCCESS)
        fail("cannot read a registry value", status);
    // Cuts at the first zero. Otherwise the terminator and the spare unit would stay in the text
    // and spoil comparisons with it.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return utf8(value);
}

// A value that is already missing counts as removed, so the call can be repeated.
void deleteValue(HKEY key, const wchar_t* name)
{
    const LSTATUS status = RegDeleteValueW(key, name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("cannot remove a registry value", status);
}

// An empty optional stands for "there was no such value" and is written by deleting it, so a
// restore does not leave a 0 where the user had nothing.
void writeDword(HKEY key, const wchar_t* name, const std::optional<std::uint32_t>& value)
{
    if (!value) {
        deleteValue(key, name);
        return;
    }
    const DWORD data = *value;
    const LSTATUS status = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
    if (status != ERROR_SUCCESS)
        fail("cannot write a registry value", status);
}

void writeText(HKEY key, const wchar_t* name, const std::optional<std::string>& value)
{
    if (!value) {
        deleteValue(key, name);
        return;
    }
    const std::wstring data = wide(*value);
    const LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        fail("cannot write a registry value", status);
}

// The session end tells WinINet once, at its end, with the direct connection included.
class SessionEndStore final : public RegistrySystemProxyStore {
public:
    using RegistrySystemProxyStore::RegistrySystemProxyStore;
    void announce() noexcept override {}
};

}  // namespace

RegistrySystemProxyStore::RegistrySystemProxyStore(std::wstring savedKey)
    : _savedKey(std::move(savedKey))
{
}

SystemProxyState RegistrySystemProxyStore::current()
{
    SystemProxyState state;
    Key key;
    if (!openForReading(kInternetSettingsKey, key))
        return state;
    state.enable = readDword(key.handle, L"ProxyEnable");
    state.server = readText(key.handle, L"ProxyServer");
    return state;
}

// Server and enable are written by separate calls, so the caller sets their order, and a failure
// between them leaves one value changed.
void RegistrySystemProxyStore::writeServer(const std::optional<std::string>& server)
{
    Key key;
    openForWriting(kInternetSettingsKey, key);
    writeText(key.handle, L"ProxyServer", server);
}

void RegistrySystemProxyStore::writeEnable(const std::optional<std::uint32_t>& enable)
{
    Key key;
    openForWriting(kInternetSettingsKey, key);
    writeDword(key.handle, L"ProxyEnable", enable);
}

std::optional<SavedSystemProxy> RegistrySystemProxyStore::saved()
{
    Key key;
    if (!openForReading(_savedKey.c_str(), key))
        return std::nullopt;
    // Read before the user's values because it marks the kept set as complete.
    const std::optional<std::string> ours = readText(key.handle, L"Ours");
    if (!ours)
        return std::nullopt;
    SavedSystemProxy saved;
    saved.ours = *ours;
    saved.user.enable = readDword(key.handle, L"ProxyEnable");
    saved.user.server = readText(key.handle, L"ProxyServer");
    return saved;
}

void RegistrySystemProxyStore::save(const SavedSystemProxy& saved)
{
    Key key;
    openForWriting(_savedKey.c_str(), key);
    // Values the user did not have are deleted here, so leftovers of an earlier save cannot pass
    // for the user's own.
    writeDword(key.handle, L"ProxyEnable", saved.user.enable);
    writeText(key.handle, L"ProxyServer", saved.user.server);
    writeText(key.handle, L"Ours", saved.ours);
}

void RegistrySystemProxyStore::forgetSaved()
{
    // RegDeleteKeyW removes the key with its values but fails when it has subkeys, so nothing may
    // be stored beneath the saved key.
    const LSTATUS status = RegDeleteKeyW(HKEY_CURRENT_USER, _savedKey.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("cannot remove the kept proxy values", status);
}

void RegistrySystemProxyStore::announce() noexcept
{
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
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

ProxyCleanup clearSystemProxy(const std::vector<unsigned short>& ownPorts, const std::wstring& savedKey)
{
    HKEY key = nullptr;
    // A probe: it asks for read and write access and is closed at once. Unlike openForWriting it
    // does not create the key, so a missing one ends here as keyFailed too, before the store is
    // used.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
        shutdownLine(L"Failed to open registry key");
        return ProxyCleanup::keyFailed;
    }
    RegCloseKey(key);

    SessionEndStore store(savedKey);
    ProxyCleanup outcome = ProxyCleanup::cleared;
    try {
        switch (switchSystemProxyOff(store, ownPorts)) {
        // This case and the next return from inside the try and so skip refreshInternetSettings.
        case SystemProxyOff::notOurs:
            shutdownLine(L"System proxy points elsewhere, left unchanged");
            return ProxyCleanup::notOurs;
        case SystemProxyOff::alreadyOff:
            shutdownLine(L"System proxy already disabled");
            return ProxyCleanup::alreadyOff;
        case SystemProxyOff::switchedOff:
            outcome = ProxyCleanup::cleared;
            break;
        case SystemProxyOff::restored:
            outcome = ProxyCleanup::restored;
            break;
        }
        shutdownLine(L"System proxy disabled successfully");
        if (outcome == ProxyCleanup::restored)
            shutdownLine(L"User proxy settings restored");
    } catch (const std::exception&) {
        // The exception may come after one value was already written, so control goes on to the
        // refresh below instead of returning.
        shutdownLine(L"Failed to disable system proxy");
        outcome = ProxyCleanup::writeFailed;
    }
    refreshInternetSettings();
    shutdownLine(L"Proxy cleanup completed");
    return outcome;
}

}  // namespace app::windows
#endif
