// The Windows-only code of the host and the platform, run under Windows or Wine: the single-instance
// mutex and the raise of the running window, the system proxy in the registry (the user's own proxy
// kept and given back) and its session-end clean-up, the executable's resources (manifest and icon
// group, read back from this program, which carries the same resource script) and the icon on the
// window, the title bar theme, the console, DPAPI for the store key, the core link's peer check, the
// installer's signature and file-name checks. Plain C++ without a test framework: every failed check
// prints a line, and the program's exit code counts the failures.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include "config/windows_data_protection.h"
#include "platform/installer_file_name.h"
#include "platform/socket_owner_win.h"
#include "platform/win/debug_output_win.h"
#include "platform/win/installer_trust_win.h"
#include "platform/win/system_proxy_win.h"
#include "win/app_icon_win.h"
#include "win/console_win.h"
#include "win/session_end_win.h"
#include "win/single_instance_win.h"
#include "win/window_theme_win.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs the Windows helpers of the host and the platform against the real registry, windows,
// sockets, resources and DPAPI, one case function after another from main(). begin() names the
// current case, and CHECK prints and counts a failure but lets the case go on, so code that
// depends on a checked value guards itself again. The program plays two parts: started with
// "second-start" it acts as a second client that reports through its exit code, otherwise it runs
// the cases. The proxy and theme cases write the live settings of the account that runs them, and
// what one case leaves in the registry is there for the next.
int failures = 0;
// Set by begin() and printed by CHECK; one case function may pass through several names.
std::string currentCase;

// The do/while makes it one statement, so it can stand in an unbraced if/else as in
// corePeerCheck(). A comma outside parentheses would split the macro argument, hence lists written
// as Steps({...}).
#define CHECK(condition)                                                                                 \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            ++failures;                                                                                  \
            std::printf("FAILED [%s] %s:%d: %s\n", currentCase.c_str(), __FILE__, __LINE__, #condition); \
        }                                                                                                \
    } while (0)

// For printed messages only: each unit from 0x80 up becomes one question mark, so a character
// stored as a surrogate pair gives two.
std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void begin(const char* name)
{
    currentCase = name;
    std::printf("[ RUN ] %s\n", name);
    // Flushed at once, so that the name is out even if the case then hangs or ends the process.
    std::fflush(stdout);
}

// ---- registry helpers -------------------------------------------------------------------------

void setDword(const wchar_t* key, const wchar_t* name, DWORD value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof(value));
}

void setString(const wchar_t* key, const wchar_t* name, const std::wstring& value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A missing value and one of another type both give the fallback. 0xFFFF is a number that no case
// writes, so "missing" stays distinct from 0 and 1.
DWORD readDword(const wchar_t* key, const wchar_t* name, DWORD fallback = 0xFFFF)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}

// Gives "<missing>" for an absent value, for one that is not a string, and for text that does not
// fit the 512 characters with its final null.
std::wstring readString(const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

// Filled while recordLine is installed as the debug sink. Cases clear it before the call they look
// at, as logged() would otherwise match a line of an earlier call.
std::vector<std::wstring> debugLines;
void recordLine(const std::wstring& line) { debugLines.push_back(line); }
bool logged(const std::wstring& line)
{
    for (const auto& l : debugLines)
        if (l == line)
            return true;
    return false;
}

const std::vector<unsigned short> kOwnPorts = {6789, 6790};
// Where this test keeps the user's values while the proxy is ours (the program uses its own key).
const std::wstring kSavedKey = L"Software\\PendrixTest\\SavedSystemProxy";

bool keyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// ---- windows ----------------------------------------------------------------------------------

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // A message that the handler takes is answered with the result it set; the others go to
    // Windows' default handling. The clean-up is given the test's ports and key, and any window
    // from makeWindow() runs it.
    if (host::win::handleSessionMessage(window, message, wParam, result, [] { app::windows::clearSystemProxy(kOwnPorts, kSavedKey); }))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window starts hidden, and null comes back where none can be made, so callers test for it.
// The class gets no icon, which executableResources() relies on when it expects to find none at
// first.
HWND makeWindow(const wchar_t* className)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = sessionWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, className, L"vemra", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Runs this program again with the given arguments, pumping this thread's messages until it ends.
DWORD runChild(const std::wstring& arguments)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The
    // quotes keep a path with blanks together as argv[0], which makes the given arguments start at
    // argv[1].
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0xDEAD;
    // The raise sends messages to our window: they must be handled while the child waits.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        // The wait gives WAIT_OBJECT_0 once the child has ended and WAIT_OBJECT_0 + 1 when
        // messages are queued; only the latter enters the loop. The 30 seconds count anew for each
        // wait.
        MSG message;
        // The queue is emptied before the next wait, because that wakes for new input and not for
        // messages already seen and left behind.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DWORD code = 0xDEAD;
    // The loop also ends on a timeout or an error, so the child's state is asked for again. One
    // still running is ended, and the caller gets 0xDEAD, which matches neither 0 nor 3.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 0xDEAD);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// What a second start of the host does: 0 when another client runs (raised or not), 3 when this one
// was the first.
int secondStart()
{
    host::win::InstanceGate gate = host::win::enterSingleInstance();
    if (!gate.anotherRuns) {
        host::win::leaveSingleInstance(gate);
        return 3;
    }
    host::win::raiseRunningInstance();
    host::win::leaveSingleInstance(gate);
    return 0;
}

// ---- cases ------------------------------------------------------------------------------------

void singleInstance()
{
    begin("a second start sees the mutex, raises the running window and ends with 0");
    // Held by this process while the first children run, so they find another client; the last
    // child runs after it was given back and must be the first.
    host::win::InstanceGate first = host::win::enterSingleInstance();
    CHECK(first.mutex != nullptr);
    CHECK(!first.anotherRuns);

    // No window of the class yet: the second start still ends with 0.
    CHECK(runChild(L"second-start") == 0);

    // Made with the host's own class name, so that the child's raise can find it.
    HWND window = makeWindow(host::win::kWindowClass);
    if (!window) {
        std::printf("note: no window could be made here (error %lu): the raise was not checked\n", GetLastError());
    } else {
        // Minimised first, so that the raise has something to undo: this process must see its
        // window restored although another process asked for it.
        ShowWindow(window, SW_MINIMIZE);
        CHECK(runChild(L"second-start") == 0);
        CHECK(IsWindowVisible(window));
        CHECK(!IsIconic(window));
        DestroyWindow(window);
    }

    host::win::leaveSingleInstance(first);
    // Once the first client has ended, the next start is the first again.
    CHECK(runChild(L"second-start") == 3);
}

void sessionEndClearsOnlyOurProxy()
{
    using app::windows::kInternetSettingsKey;
    using app::windows::ProxyCleanup;
    app::windows::setDebugLineSink(recordLine);

    begin("with no kept values, the session-end clean-up switches our proxy off and leaves ProxyServer");
    debugLines.clear();
    setDword(kInternetSettingsKey, L"ProxyEnable", 1);
    setString(kInternetSettingsKey, L"ProxyServer", L"127.0.0.1:6789");
    // Without kept values there is nothing to give back. The address is then recognised by host
    // and port alone, and only ProxyEnable changes.
    RegDeleteKeyW(HKEY_CURRENT_USER, kSavedKey.c_str());
    CHECK(app::windows::clearSystemProxy(kOwnPorts, kSavedKey) == ProxyCleanup::cleared);
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 0);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"127.0.0.1:6789");
    CHECK(logged(L"[ShutdownHandler] System proxy disabled successfully"));
    CHECK(logged(L"[ShutdownHandler] Proxy cleanup completed"));

    begin("a proxy that the user set stays on");
    debugLines.clear();
    setDword(kInternetSettingsKey, L"ProxyEnable", 1);
    setString(kInternetSettingsKey, L"ProxyServer", L"10.0.0.2:8080");
    CHECK(app::windows::clearSystemProxy(kOwnPorts, kSavedKey) == ProxyCleanup::notOurs);
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 1);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"10.0.0.2:8080");
    CHECK(!logged(L"[ShutdownHandler] System proxy disabled successfully"));

    begin("the window's session-end messages run the clean-up as Windows ends the session");
    // Written once for all steps, as the clean-up leaves the address in place when nothing was
    // kept; only ProxyEnable is set again for each step.
    setString(kInternetSettingsKey, L"ProxyServer", L"127.0.0.1:6789");
    // One message with the answer it must give and whether ProxyEnable must be 0 afterwards.
    struct Step {
        UINT message;
        WPARAM wParam;
        LRESULT answer;
        bool clears;
    };
    // The query already clears and answers 1, which agrees to the end of the session.
    // WM_ENDSESSION clears only with a nonzero wParam; with 0 the session goes on and the proxy
    // must stay.
    const Step steps[] = {
        {WM_QUERYENDSESSION, 0, 1, true},
        {WM_ENDSESSION, 0, 0, false},  // the end was cancelled
        {WM_ENDSESSION, 1, 0, true},
    };
    HWND window = makeWindow(L"PENDRIX_SESSION_TEST");
    for (const Step& step : steps) {
        setDword(kInternetSettingsKey, L"ProxyEnable", 1);
        // None of the steps expects -1, so a message that sets no answer fails the check.
        LRESULT answer = -1;
        if (window) {
            answer = SendMessageW(window, step.message, step.wParam, 0);
        } else {
            // Where no window can be made, the handler is called directly with the same clean-up,
            // so the steps are still checked.
            host::win::handleSessionMessage(nullptr, step.message, step.wParam, answer,
                                            [] { app::windows::clearSystemProxy(kOwnPorts, kSavedKey); });
        }
        // The checks below read the same for each step, so this line tells which one failed.
        if (answer != step.answer || (readDword(kInternetSettingsKey, L"ProxyEnable") == 0) != step.clears)
            std::printf("  step: message 0x%x wParam %d\n", step.message, static_cast<int>(step.wParam));
        CHECK(answer == step.answer);
        CHECK((readDword(kInternetSettingsKey, L"ProxyEnable") == 0) == step.clears);
    }
    LRESULT other = 0;
    // A message that has nothing to do with the session must be declined, so that the window
    // procedure passes it on.
    CHECK(!host::win::handleSessionMessage(nullptr, WM_SIZE, 0, other, [] {}));
    if (window)
        DestroyWindow(window);
    app::windows::setDebugLineSink(nullptr);
}

// The registry store with the order of its writes and announcements recorded.
class RecordingRegistryStore final : public app::windows::RegistrySystemProxyStore {
public:
    using RegistrySystemProxyStore::RegistrySystemProxyStore;
    // An entry is added once the real write has returned. The list is not emptied between calls,
    // so a store used to switch on and off holds both sequences one after the other.
    std::vector<std::string> steps;

    void writeServer(const std::optional<std::string>& server) override
    {
        RegistrySystemProxyStore::writeServer(server);
        steps.push_back("server");
    }
    void writeEnable(const std::optional<std::uint32_t>& enable) override
    {
        RegistrySystemProxyStore::writeEnable(enable);
        steps.push_back("enable");
    }
    void announce() noexcept override
    {
        RegistrySystemProxyStore::announce();
        steps.push_back("announce");
    }
};

void systemProxyGivesTheUsersProxyBack()
{
    using app::windows::kInternetSettingsKey;
    using Steps = std::vector<std::string>;

    begin("a user proxy set before connect is back after disconnect");
    RegDeleteKeyW(HKEY_CURRENT_USER, kSavedKey.c_str());
    setDword(kInternetSettingsKey, L"ProxyEnable", 1);
    setString(kInternetSettingsKey, L"ProxyServer", L"10.0.0.2:8080");
    // Neither switch may touch this value; it is set to show that it comes through both unchanged.
    setString(kInternetSettingsKey, L"ProxyOverride", L"<local>");
    {
        // This store ends with the block and another one switches off, so what is given back must
        // come from the registry and not from an object's memory.
        RecordingRegistryStore connect(kSavedKey);
        app::switchSystemProxyOn(connect, "127.0.0.1:6789", kOwnPorts);
        // The address is written before the switch, and programs are told last, when both values
        // are in place.
        CHECK(connect.steps == Steps({"server", "enable", "announce"}));
    }
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 1);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"127.0.0.1:6789");
    // Kept under the program's own key, where a crash does not lose them.
    CHECK(readDword(kSavedKey.c_str(), L"ProxyEnable") == 1);
    CHECK(readString(kSavedKey.c_str(), L"ProxyServer") == L"10.0.0.2:8080");
    // The address we set is kept beside the user's values, so a later run can tell our proxy from
    // one set in the meantime.
    CHECK(readString(kSavedKey.c_str(), L"Ours") == L"127.0.0.1:6789");
    {
        RecordingRegistryStore disconnect(kSavedKey);
        CHECK(app::switchSystemProxyOff(disconnect, kOwnPorts) == app::SystemProxyOff::restored);
        CHECK(disconnect.steps == Steps({"server", "enable", "announce"}));
    }
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 1);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"10.0.0.2:8080");
    CHECK(readString(kInternetSettingsKey, L"ProxyOverride") == L"<local>");
    // The kept values go once they are given back; left behind, they could be restored a second
    // time over newer settings.
    CHECK(!keyExists(kSavedKey));

    begin("values that did not exist before connect are gone again after disconnect");
    // With both values absent, "was not there" has to be remembered as such: giving back 0 or an
    // empty address would leave something that the user never had.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettingsKey, L"ProxyEnable");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettingsKey, L"ProxyServer");
    {
        // One store for both directions, so its list holds three steps for switching on and then
        // three for switching off.
        RecordingRegistryStore store(kSavedKey);
        app::switchSystemProxyOn(store, "127.0.0.1:6789", kOwnPorts);
        CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 1);
        CHECK(app::switchSystemProxyOff(store, kOwnPorts) == app::SystemProxyOff::restored);
        // Switched off before the address goes, so no program sees an address-less proxy switched on.
        CHECK(store.steps == Steps({"server", "enable", "announce", "enable", "server", "announce"}));
    }
    // 0xFFFF and "<missing>" are the marks of the read helpers for a value that does not exist.
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 0xFFFF);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"<missing>");

    begin("a proxy the user set while connected stays");
    setDword(kInternetSettingsKey, L"ProxyEnable", 0);
    setString(kInternetSettingsKey, L"ProxyServer", L"10.0.0.2:8080");
    {
        app::windows::RegistrySystemProxyStore store(kSavedKey);
        app::switchSystemProxyOn(store, "127.0.0.1:6789", kOwnPorts);
        // Written straight to the registry, past the store, as another program would do it. The
        // address no longer equals the kept "Ours" value.
        setString(kInternetSettingsKey, L"ProxyServer", L"10.9.9.9:3128");
        CHECK(app::switchSystemProxyOff(store, kOwnPorts) == app::SystemProxyOff::notOurs);
    }
    // Still 1, although it was 0 before connect: the switch now belongs to the user's new address.
    // The older kept values are dropped instead of given back.
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 1);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"10.9.9.9:3128");
    CHECK(!keyExists(kSavedKey));
}

void sessionEndGivesTheUsersProxyBack()
{
    using app::windows::kInternetSettingsKey;
    app::windows::setDebugLineSink(recordLine);

    begin("after a crash, the session end gives the user's proxy back");
    RegDeleteKeyW(HKEY_CURRENT_USER, kSavedKey.c_str());
    // The user's proxy is switched off but has an address, so giving back means restoring 0 and
    // the address together.
    setDword(kInternetSettingsKey, L"ProxyEnable", 0);
    setString(kInternetSettingsKey, L"ProxyServer", L"proxy.corp:8080");
    {
        app::windows::RegistrySystemProxyStore connect(kSavedKey);
        // The port of a run whose process is gone: ours through the kept values alone.
        app::switchSystemProxyOn(connect, "127.0.0.1:7890", kOwnPorts);
    }
    // Cleared after connecting, so that only lines of the clean-up itself are looked at.
    debugLines.clear();
    CHECK(app::windows::clearSystemProxy(kOwnPorts, kSavedKey) == app::windows::ProxyCleanup::restored);
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 0);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"proxy.corp:8080");
    CHECK(!keyExists(kSavedKey));
    CHECK(logged(L"[ShutdownHandler] System proxy disabled successfully"));
    CHECK(logged(L"[ShutdownHandler] Proxy cleanup completed"));

    // WM_ENDSESSION runs it a second time: nothing more changes.
    CHECK(app::windows::clearSystemProxy(kOwnPorts, kSavedKey) == app::windows::ProxyCleanup::alreadyOff);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"proxy.corp:8080");
    app::windows::setDebugLineSink(nullptr);
}

// ---- resources --------------------------------------------------------------------------------

std::string resourceBytes(const wchar_t* name, const wchar_t* type)
{
    // A null module means this program's own file. A missing resource gives an empty string, so
    // callers check for that before they rely on the bytes.
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    // The length is passed explicitly because icon data may hold zero bytes. This is a copy; the
    // resource memory itself belongs to the loaded program and is not freed.
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

std::string fileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    // Cut to what was really read, so a failed read gives an empty string instead of a run of zero
    // bytes.
    bytes.resize(read);
    return bytes;
}

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
    // The last parameter carries the address of the caller's vector. A numeric name arrives as the
    // pointer value itself; a text name is stored as 0, so it still counts as a group and spoils
    // the comparison with the one expected id.
    reinterpret_cast<std::vector<ULONG_PTR>*>(found)->push_back(IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0);
    return TRUE;
}

#pragma pack(push, 2)
// Six bytes at the start of the group resource, followed directly by the entries.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// Fourteen bytes only because of the two-byte packing: the DWORD starts at 8 and id at 12. With
// default alignment the size would be rounded up to 16 and the size check on the group would fail.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitsPerPixel;
    DWORD bytes;
    // Names the RT_ICON resource that holds the image itself, which is looked up with it below.
    WORD id;
};
#pragma pack(pop)

void executableResources(const std::wstring& appIconPath)
{
    begin("the manifest asks for administrator rights, per-monitor DPI and Windows 10");
    // Number 1 is where Windows looks for the manifest of an executable.
    const std::string manifest = resourceBytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
    CHECK(!manifest.empty());
    // These are plain text searches, so another attribute order or spacing in the manifest fails
    // them even if the meaning is the same.
    CHECK(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>") != std::string::npos);
    CHECK(manifest.find(">PerMonitorV2</dpiAwareness>") != std::string::npos);
    CHECK(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>") != std::string::npos);

    begin("one icon group, 101, with one 256 x 256 image: the tray's application icon");
    std::vector<ULONG_PTR> groups;
    EnumResourceNamesW(nullptr, RT_GROUP_ICON, countName, reinterpret_cast<LONG_PTR>(&groups));
    // The whole list is compared, so a second group fails as surely as a wrong id.
    CHECK(groups == std::vector<ULONG_PTR>({static_cast<ULONG_PTR>(host::win::kAppIconId)}));
    const std::string group = resourceBytes(MAKEINTRESOURCEW(host::win::kAppIconId), RT_GROUP_ICON);
    // One header and one entry: 6 + 14 = 20 bytes.
    CHECK(group.size() == sizeof(IconGroupHeader) + sizeof(IconGroupEntry));
    // Asked again because a failed CHECK does not stop the case, and the casts below would read
    // past a shorter resource.
    if (group.size() == sizeof(IconGroupHeader) + sizeof(IconGroupEntry)) {
        const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
        const auto* entry = reinterpret_cast<const IconGroupEntry*>(group.data() + sizeof(IconGroupHeader));
        CHECK(header->type == 1 && header->count == 1);
        CHECK(entry->width == 0 && entry->height == 0);  // 0 stands for 256
        CHECK(entry->bitsPerPixel == 32);
        const std::string image = resourceBytes(MAKEINTRESOURCEW(entry->id), RT_ICON);
        CHECK(image.size() == entry->bytes);
        // The embedded image must equal this file byte for byte. The path comes from --app-icon;
        // without it nothing is read and the check for an empty file fails.
        const std::string png = fileBytes(appIconPath);
        if (png.empty())
            std::printf("  cannot read the application icon %s\n", narrow(appIconPath).c_str());
        CHECK(!png.empty());
        CHECK(image == png);
    }
    HICON large = host::win::appIcon(256);
    CHECK(large != nullptr);
    ICONINFO info = {};
    if (large && GetIconInfo(large, &info)) {
        BITMAP bitmap = {};
        // An icon without a colour bitmap is measured by its mask. Both bitmaps from GetIconInfo
        // belong to the caller, hence the two deletions that follow.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        CHECK(bitmap.bmWidth == 256);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    }

    begin("the window class and the window show the program's icon");
    HWND window = makeWindow(L"PENDRIX_ICON_TEST");
    if (!window) {
        std::printf("note: no window could be made here (error %lu): the window icon was not checked\n", GetLastError());
        return;
    }
    // Must start at 0, so that the icon found afterwards can only come from applyAppIcon().
    CHECK(GetClassLongPtrW(window, GCLP_HICON) == 0);
    CHECK(host::win::applyAppIcon(window));
    const HICON classIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    // Compares handles, not pictures: appIcon() must give the same handle again when asked for the
    // same size.
    CHECK(classIcon != nullptr && classIcon == host::win::appIcon(GetSystemMetrics(SM_CXICON)));
    CHECK(GetClassLongPtrW(window, GCLP_HICONSM) != 0);
    // Asks for the icon set on the window itself, which is separate from that of its class; both
    // must be the same handle.
    CHECK(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)) == classIcon);
    // A second window of the class starts with it.
    HWND second = CreateWindowExW(0, L"PENDRIX_ICON_TEST", L"vemra", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (second) {
        CHECK(reinterpret_cast<HICON>(GetClassLongPtrW(second, GCLP_HICON)) == classIcon);
        DestroyWindow(second);
    }
    DestroyWindow(window);
}

void windowTheme()
{
    begin("the title bar follows AppsUseLightTheme");
    // The value asks for light, so the answer is its opposite: 0 means dark.
    setDword(host::win::kPersonalizeKey, L"AppsUseLightTheme", 0);
    CHECK(host::win::appsUseDarkTheme() == std::optional<bool>(true));
    setDword(host::win::kPersonalizeKey, L"AppsUseLightTheme", 1);
    CHECK(host::win::appsUseDarkTheme() == std::optional<bool>(false));
    // A nonzero number other than 1 counts as light too.
    setDword(host::win::kPersonalizeKey, L"AppsUseLightTheme", 7);
    CHECK(host::win::appsUseDarkTheme() == std::optional<bool>(false));
    setString(host::win::kPersonalizeKey, L"AppsUseLightTheme", L"0");  // not a number: unreadable
    CHECK(!host::win::appsUseDarkTheme());
    // A value that is absent gives an empty optional, not a default theme, so the caller can leave
    // the title bar as it is.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, host::win::kPersonalizeKey, L"AppsUseLightTheme");
    CHECK(!host::win::appsUseDarkTheme());
    CHECK(!host::win::applyWindowTheme(nullptr));  // nothing to follow: unchanged
}

void console()
{
    begin("without a debugger no console of its own is made");
    // Which of the other states comes back depends on how the program was started, so only the one
    // that must not occur is ruled out.
    CHECK(host::win::attachConsole() != host::win::ConsoleState::allocated);
}

void storeKeyProtection()
{
    begin("the store key survives a DPAPI round trip and a changed blob does not open");
    std::string key(32, '\0');
    // Gives 11, 48, 85 and so on, cut to one byte: i = 7 makes 270, stored as 14. The 32 bytes all
    // differ, so a swapped or lost byte would show.
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<char>(i * 37 + 11);
    std::string sealed;
    CHECK(app::windows::protectData(key, sealed));
    CHECK(!sealed.empty());
    // The key must not appear in readable form inside the sealed bytes.
    CHECK(sealed.find(key) == std::string::npos);
    std::string opened;
    CHECK(app::windows::unprotectData(sealed, opened));
    CHECK(opened == key);
    std::string nothing;
    // Bytes that were never sealed must be refused by the return value, and so must an empty
    // input.
    CHECK(!app::windows::unprotectData("not sealed at all", nothing));
    CHECK(!app::windows::unprotectData(std::string(), nothing));
}

// The owner that the system's TCP table names for one connection; 0 when it names none.
DWORD reportedOwner(unsigned short clientPort, unsigned short serverPort)
{
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    // The first call only asks for the size. Connections may be added before the second call, so
    // there is room to spare; a table that outgrew even this makes that call fail, and the result
    // is 0.
    std::vector<unsigned char> buffer(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) != NO_ERROR)
        return 0;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        // Ports are stored in network byte order in the low 16 bits, hence the cast before ntohs.
        // The row wanted is the client's end; the accepted socket has the same two ports the other
        // way round and does not match.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == clientPort && ntohs(static_cast<u_short>(row.dwRemotePort)) == serverPort)
            return row.dwOwningPid;
    }
    return 0;
}

void corePeerCheck()
{
    begin("the core link accepts the loopback peer of the process that holds it, no other");
    WSADATA wsa;
    CHECK(WSAStartup(MAKEWORD(2, 2), &wsa) == 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    CHECK(listen(listener, 1) == 0);
    int length = sizeof(address);
    // The port was left at 0 for the bind, so the system picked a free one, which is read back
    // here.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned short serverPort = ntohs(address.sin_port);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Returns before accept() is called, as the system completes the connection in the listen
    // queue; that is why one thread can play both ends.
    CHECK(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    sockaddr_in clientAddress = {};
    // getsockname() reads this as the buffer size and writes the used length back, so it is set
    // anew before the second call.
    length = sizeof(clientAddress);
    getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length);
    const unsigned short clientPort = ntohs(clientAddress.sin_port);

    const DWORD self = GetCurrentProcessId();
    // What to expect is taken from a separate reading of the system's table, so the check holds
    // both where owners are named and where they are not.
    if (reportedOwner(clientPort, serverPort) == self)
        CHECK(app::windows::tcpConnectionOwnedBy(self, clientPort, serverPort));
    else  // Wine does not name the owners of connections: the check must then refuse
        CHECK(!app::windows::tcpConnectionOwnedBy(self, clientPort, serverPort));
    // A different process id must be refused for the same connection, and in the next check the
    // right id for a port pair that belongs to no such connection.
    CHECK(!app::windows::tcpConnectionOwnedBy(self + 4, clientPort, serverPort));
    CHECK(!app::windows::tcpConnectionOwnedBy(self, static_cast<std::uint16_t>(clientPort + 1), serverPort));
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
    WSACleanup();
}

// The owner that the system's listener table names for a port on 127.0.0.1; 0 when it names none.
DWORD reportedListener(unsigned short port)
{
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<unsigned char> buffer(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
        return 0;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // Only the port is compared, and the first row that has it decides.
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port)
            return table->table[i].dwOwningPid;
    }
    return 0;
}

void controllerListenerCheck()
{
    using app::windows::ListenerOwner;
    begin("the controller port counts as the core's only when the listener table names the core");
    WSADATA wsa;
    CHECK(WSAStartup(MAKEWORD(2, 2), &wsa) == 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    CHECK(listen(listener, 1) == 0);
    int length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned short port = ntohs(address.sin_port);

    const DWORD self = GetCurrentProcessId();
    const DWORD named = reportedListener(port);
    if (named == self)
        CHECK(app::windows::loopbackListenerOwnedBy(self, port) == ListenerOwner::owned);
    else  // Wine may not name the owner of a listener: it must then not count as ours
        CHECK(app::windows::loopbackListenerOwnedBy(self, port) != ListenerOwner::owned);
    // Another process's listener is a squatter; nobody on a closed port.
    CHECK(app::windows::loopbackListenerOwnedBy(self + 4, port) != ListenerOwner::owned);
    // An id of 0 must not match either, not even where the table leaves the owner at 0.
    CHECK(app::windows::loopbackListenerOwnedBy(0, port) != ListenerOwner::owned);
    closesocket(listener);
    // Asked once the socket is closed: a port without a listener must be told apart from one that
    // somebody else holds.
    CHECK(app::windows::loopbackListenerOwnedBy(self, port) == ListenerOwner::none);
    WSACleanup();
}

std::wstring tempFile(const wchar_t* name, const std::string& bytes)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // The folder from GetTempPathW ends in a backslash, so the name is simply appended.
    const std::wstring path = std::wstring(folder) + name;
    // A file left by an earlier run is replaced; deleting the new one is up to the caller.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

void installerSignature()
{
    using app::windows::InstallerTrust;
    begin("an installer without a valid signature of our publisher is refused");
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // This program is a real but unsigned executable.
    const auto unsignedProgram = app::windows::verifyInstaller(self, L"Larkvale");
    CHECK(unsignedProgram.trust != InstallerTrust::trusted);
    // Which of the two comes back may differ between systems, so either is accepted and the status
    // is printed.
    CHECK(unsignedProgram.trust == InstallerTrust::notSigned || unsignedProgram.trust == InstallerTrust::notTrusted);
    std::printf("  unsigned program: trust %d, status 0x%lx\n", static_cast<int>(unsignedProgram.trust),
                static_cast<unsigned long>(unsignedProgram.status));

    // Begins with the two letters that open an executable and goes on as plain text, so the
    // opening alone must not earn trust.
    const std::wstring fake = tempFile(L"pendrix-fake-setup.exe", "MZ this is not an installer");
    CHECK(app::windows::verifyInstaller(fake, L"Larkvale").trust != InstallerTrust::trusted);
    DeleteFileW(fake.c_str());

    // A file that cannot be opened is reported apart from one whose signature was refused.
    CHECK(app::windows::verifyInstaller(L"C:\\no\\such\\setup.exe", L"Larkvale").trust == InstallerTrust::unreadable);
    CHECK(app::windows::verifyInstaller(self, L"").trust != InstallerTrust::trusted);
}

void installerFileNames()
{
    using app::InstallerNameProblem;
    begin("installer file names that hide or reorder text are refused");
    struct Case {
        std::u16string name;
        InstallerNameProblem problem;
    };
    const Case cases[] = {
        {u"Setup-1.2.exe", InstallerNameProblem::none},
        {u"\u5b89\u88c5.exe", InstallerNameProblem::none},
        {u"setup\u202Eexe.pdf", InstallerNameProblem::controlCharacter},
        {u"setup\u2067.exe", InstallerNameProblem::controlCharacter},
        {u"setup\u200B.exe", InstallerNameProblem::controlCharacter},
        {u"set\tup.exe", InstallerNameProblem::controlCharacter},
        {u"setup\u0085.exe", InstallerNameProblem::controlCharacter},
        {u"setup\xD800.exe", InstallerNameProblem::controlCharacter},
        {u"..\\setup.exe", InstallerNameProblem::pathSeparator},
        {u"a/b.exe", InstallerNameProblem::pathSeparator},
        {u"a:b.exe", InstallerNameProblem::reservedCharacter},
        {u"CON.exe", InstallerNameProblem::reservedDeviceName},
        {u"lpt1", InstallerNameProblem::reservedDeviceName},
        {u"setup.exe.", InstallerNameProblem::trailingDotOrSpace},
        {u"", InstallerNameProblem::empty},
        {std::u16string(201, u'a'), InstallerNameProblem::tooLong},
    };
    for (const Case& c : cases)
        CHECK(app::installerNameProblem(c.name) == c.problem);

    begin("an existing installer is not overwritten");
    const std::set<std::u16string> taken = {u"setup.exe", u"setup (2).exe", u"update"};
    const auto exists = [&](const std::u16string& name) { return taken.count(name) > 0; };
    // Counting starts at 2, which is taken, so 3 is used; the number goes before the extension.
    CHECK(app::unusedFileName(u"setup.exe", exists) == u"setup (3).exe");
    CHECK(app::unusedFileName(u"new.exe", exists) == u"new.exe");
    // Without an extension the number goes at the end.
    CHECK(app::unusedFileName(u"update", exists) == u"update (2)");
}

}  // namespace

int main(int argc, char** argv)
{
    // Decided before any case runs: a child that ran the cases would start children of its own.
    if (argc > 1 && std::string(argv[1]) == "second-start")
        return secondStart();
    std::wstring appIconPath;
    if (argc > 2 && std::string(argv[1]) == "--app-icon")
        appIconPath.assign(argv[2], argv[2] + std::strlen(argv[2]));

    singleInstance();
    systemProxyGivesTheUsersProxyBack();
    sessionEndClearsOnlyOurProxy();
    sessionEndGivesTheUsersProxyBack();
    executableResources(appIconPath);
    windowTheme();
    console();
    storeKeyProtection();
    corePeerCheck();
    controllerListenerCheck();
    installerSignature();
    installerFileNames();

    // The first text has no placeholder, so the extra argument is simply ignored.
    std::printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    // Tells only passed or failed: five failures also give 1, and their number stands in the
    // printed line.
    return failures == 0 ? 0 : 1;
}
