// The Windows-only code of the host and the platform, run under Windows or Wine: the single-instance
// mutex and the raise of the running window, the session-end clean-up of the system proxy, the title
// bar theme, the console, DPAPI for the store key, the core link's peer check, the installer's
// signature and file-name checks. Plain C++ without a test framework: every failed check prints a
// line, and the program's exit code counts the failures.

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
#include "win/console_win.h"
#include "win/session_end_win.h"
#include "win/single_instance_win.h"
#include "win/window_theme_win.h"

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

int failures = 0;
std::string currentCase;

#define CHECK(condition)                                                                                 \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            ++failures;                                                                                  \
            std::printf("FAILED [%s] %s:%d: %s\n", currentCase.c_str(), __FILE__, __LINE__, #condition); \
        }                                                                                                \
    } while (0)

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

DWORD readDword(const wchar_t* key, const wchar_t* name, DWORD fallback = 0xFFFF)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}

std::wstring readString(const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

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

// ---- windows ----------------------------------------------------------------------------------

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (host::win::handleSessionMessage(window, message, wParam, result, [] { app::windows::clearSystemProxy(kOwnPorts); }))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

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
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0xDEAD;
    // The raise sends messages to our window: they must be handled while the child waits.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DWORD code = 0xDEAD;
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
    host::win::InstanceGate first = host::win::enterSingleInstance();
    CHECK(first.mutex != nullptr);
    CHECK(!first.anotherRuns);

    // No window of the class yet: the second start still ends with 0.
    CHECK(runChild(L"second-start") == 0);

    HWND window = makeWindow(host::win::kWindowClass);
    if (!window) {
        std::printf("note: no window could be made here (error %lu): the raise was not checked\n", GetLastError());
    } else {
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

void proxyServerOwnership()
{
    begin("only this program's loopback ports count as its proxy");
    struct Case {
        const wchar_t* server;
        bool ours;
    };
    const Case cases[] = {
        {L"127.0.0.1:6789", true},
        {L" 127.0.0.1:6790 ", true},
        {L"http=127.0.0.1:6789;https=127.0.0.1:6789", true},
        {L"http=127.0.0.1:6789;https=10.0.0.2:8080", false},
        {L"127.0.0.1:7890", false},
        {L"127.0.0.1:67890", false},
        {L"127.0.0.1:6789x", false},
        {L"10.0.0.2:6789", false},
        {L"localhost.evil:6789", false},
        {L"", false},
        {L";", false},
    };
    for (const Case& c : cases) {
        if (app::windows::isOwnProxyServer(c.server, kOwnPorts) != c.ours)
            std::printf("  case: \"%s\"\n", narrow(c.server).c_str());
        CHECK(app::windows::isOwnProxyServer(c.server, kOwnPorts) == c.ours);
    }
}

void sessionEndClearsOnlyOurProxy()
{
    using app::windows::kInternetSettingsKey;
    using app::windows::ProxyCleanup;
    app::windows::setDebugLineSink(recordLine);

    begin("the session-end clean-up switches our system proxy off and leaves ProxyServer");
    debugLines.clear();
    setDword(kInternetSettingsKey, L"ProxyEnable", 1);
    setString(kInternetSettingsKey, L"ProxyServer", L"127.0.0.1:6789");
    CHECK(app::windows::clearSystemProxy(kOwnPorts) == ProxyCleanup::cleared);
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 0);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"127.0.0.1:6789");
    CHECK(logged(L"[ShutdownHandler] System proxy disabled successfully"));
    CHECK(logged(L"[ShutdownHandler] Proxy cleanup completed"));

    begin("a proxy that the user set stays on");
    debugLines.clear();
    setDword(kInternetSettingsKey, L"ProxyEnable", 1);
    setString(kInternetSettingsKey, L"ProxyServer", L"10.0.0.2:8080");
    CHECK(app::windows::clearSystemProxy(kOwnPorts) == ProxyCleanup::notOurs);
    CHECK(readDword(kInternetSettingsKey, L"ProxyEnable") == 1);
    CHECK(readString(kInternetSettingsKey, L"ProxyServer") == L"10.0.0.2:8080");
    CHECK(!logged(L"[ShutdownHandler] System proxy disabled successfully"));

    begin("the window's session-end messages run the clean-up as Windows ends the session");
    setString(kInternetSettingsKey, L"ProxyServer", L"127.0.0.1:6789");
    struct Step {
        UINT message;
        WPARAM wParam;
        LRESULT answer;
        bool clears;
    };
    const Step steps[] = {
        {WM_QUERYENDSESSION, 0, 1, true},
        {WM_ENDSESSION, 0, 0, false},  // the end was cancelled
        {WM_ENDSESSION, 1, 0, true},
    };
    HWND window = makeWindow(L"PENDRIX_SESSION_TEST");
    for (const Step& step : steps) {
        setDword(kInternetSettingsKey, L"ProxyEnable", 1);
        LRESULT answer = -1;
        if (window) {
            answer = SendMessageW(window, step.message, step.wParam, 0);
        } else {
            host::win::handleSessionMessage(nullptr, step.message, step.wParam, answer,
                                            [] { app::windows::clearSystemProxy(kOwnPorts); });
        }
        if (answer != step.answer || (readDword(kInternetSettingsKey, L"ProxyEnable") == 0) != step.clears)
            std::printf("  step: message 0x%x wParam %d\n", step.message, static_cast<int>(step.wParam));
        CHECK(answer == step.answer);
        CHECK((readDword(kInternetSettingsKey, L"ProxyEnable") == 0) == step.clears);
    }
    LRESULT other = 0;
    CHECK(!host::win::handleSessionMessage(nullptr, WM_SIZE, 0, other, [] {}));
    if (window)
        DestroyWindow(window);
    app::windows::setDebugLineSink(nullptr);
}

void windowTheme()
{
    begin("the title bar follows AppsUseLightTheme");
    setDword(host::win::kPersonalizeKey, L"AppsUseLightTheme", 0);
    CHECK(host::win::appsUseDarkTheme() == std::optional<bool>(true));
    setDword(host::win::kPersonalizeKey, L"AppsUseLightTheme", 1);
    CHECK(host::win::appsUseDarkTheme() == std::optional<bool>(false));
    setDword(host::win::kPersonalizeKey, L"AppsUseLightTheme", 7);
    CHECK(host::win::appsUseDarkTheme() == std::optional<bool>(false));
    setString(host::win::kPersonalizeKey, L"AppsUseLightTheme", L"0");  // not a number: unreadable
    CHECK(!host::win::appsUseDarkTheme());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, host::win::kPersonalizeKey, L"AppsUseLightTheme");
    CHECK(!host::win::appsUseDarkTheme());
    CHECK(!host::win::applyWindowTheme(nullptr));  // nothing to follow: unchanged
}

void console()
{
    begin("without a debugger no console of its own is made");
    CHECK(host::win::attachConsole() != host::win::ConsoleState::allocated);
}

void storeKeyProtection()
{
    begin("the store key survives a DPAPI round trip and a changed blob does not open");
    std::string key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<char>(i * 37 + 11);
    std::string sealed;
    CHECK(app::windows::protectData(key, sealed));
    CHECK(!sealed.empty());
    CHECK(sealed.find(key) == std::string::npos);
    std::string opened;
    CHECK(app::windows::unprotectData(sealed, opened));
    CHECK(opened == key);
    std::string nothing;
    CHECK(!app::windows::unprotectData("not sealed at all", nothing));
    CHECK(!app::windows::unprotectData(std::string(), nothing));
}

// The owner that the system's TCP table names for one connection; 0 when it names none.
DWORD reportedOwner(unsigned short clientPort, unsigned short serverPort)
{
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    std::vector<unsigned char> buffer(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) != NO_ERROR)
        return 0;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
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
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned short serverPort = ntohs(address.sin_port);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    CHECK(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    sockaddr_in clientAddress = {};
    length = sizeof(clientAddress);
    getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length);
    const unsigned short clientPort = ntohs(clientAddress.sin_port);

    const DWORD self = GetCurrentProcessId();
    if (reportedOwner(clientPort, serverPort) == self)
        CHECK(app::windows::tcpConnectionOwnedBy(self, clientPort, serverPort));
    else  // Wine does not name the owners of connections: the check must then refuse
        CHECK(!app::windows::tcpConnectionOwnedBy(self, clientPort, serverPort));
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
    CHECK(app::windows::loopbackListenerOwnedBy(0, port) != ListenerOwner::owned);
    closesocket(listener);
    CHECK(app::windows::loopbackListenerOwnedBy(self, port) == ListenerOwner::none);
    WSACleanup();
}

std::wstring tempFile(const wchar_t* name, const std::string& bytes)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name;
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
    CHECK(unsignedProgram.trust == InstallerTrust::notSigned || unsignedProgram.trust == InstallerTrust::notTrusted);
    std::printf("  unsigned program: trust %d, status 0x%lx\n", static_cast<int>(unsignedProgram.trust),
                static_cast<unsigned long>(unsignedProgram.status));

    const std::wstring fake = tempFile(L"pendrix-fake-setup.exe", "MZ this is not an installer");
    CHECK(app::windows::verifyInstaller(fake, L"Larkvale").trust != InstallerTrust::trusted);
    DeleteFileW(fake.c_str());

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
    CHECK(app::unusedFileName(u"setup.exe", exists) == u"setup (3).exe");
    CHECK(app::unusedFileName(u"new.exe", exists) == u"new.exe");
    CHECK(app::unusedFileName(u"update", exists) == u"update (2)");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "second-start")
        return secondStart();

    singleInstance();
    proxyServerOwnership();
    sessionEndClearsOnlyOurProxy();
    windowTheme();
    console();
    storeKeyProtection();
    corePeerCheck();
    controllerListenerCheck();
    installerSignature();
    installerFileNames();

    std::printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
