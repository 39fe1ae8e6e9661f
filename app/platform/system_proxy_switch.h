#pragma once

// Switching the per-user system proxy on and off without losing the proxy that the user had set.
// Plain C++ (no Qt, no Win32): the values live behind SystemProxyStore (the registry on Windows, a
// stand-in file elsewhere), so that connect, disconnect, the start-up clean-up and the Windows
// session-end clean-up all take the same steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The two per-user values that make up the system proxy; a missing value is empty.
struct SystemProxyState {
    std::optional<std::uint32_t> enable;  // "ProxyEnable"
    std::optional<std::string> server;    // "ProxyServer", UTF-8

    bool operator==(const SystemProxyState&) const = default;
};

// What the user had before this program switched the system proxy on, and the server this program
// wrote. It is kept where a crash does not lose it (beside the values), so that the next start or
// the end of the session can still give the user's values back.
struct SavedSystemProxy {
    SystemProxyState user;
    std::string ours;

    bool operator==(const SavedSystemProxy&) const = default;
};

class SystemProxyStore {
public:
    virtual ~SystemProxyStore() = default;

    // Each of these throws a std::runtime_error with the reason when the values cannot be read or
    // written.
    virtual SystemProxyState current() = 0;
    // An empty value removes it.
    virtual void writeServer(const std::optional<std::string>& server) = 0;
    virtual void writeEnable(const std::optional<std::uint32_t>& enable) = 0;
    virtual std::optional<SavedSystemProxy> saved() = 0;
    virtual void save(const SavedSystemProxy& saved) = 0;
    virtual void forgetSaved() = 0;

    // Tells the running programs that the settings changed (on Windows WinINet's "settings changed"
    // and "refresh"). Never throws.
    virtual void announce() noexcept = 0;
};

// Whether a "ProxyServer" value points only at this program: "127.0.0.1:<port>" with one of
// `ownPorts`, alone or as every entry of a per-protocol list ("http=127.0.0.1:<port>;https=...").
bool isOwnProxyServer(std::string_view server, const std::vector<unsigned short>& ownPorts);

// Points the system proxy at `server`: keeps the user's values first (unless the values are this
// program's already), then writes "ProxyServer", then "ProxyEnable" 1, then announces the change.
// Throws when a step fails; when the user's values cannot be kept, nothing is written.
void switchSystemProxyOn(SystemProxyStore& store, const std::string& server, const std::vector<unsigned short>& ownPorts);

enum class SystemProxyOff {
    alreadyOff,   // not switched on and not ours: nothing was written
    notOurs,      // "ProxyServer" names another proxy: nothing was written
    switchedOff,  // ours, with no kept values of the user: "ProxyEnable" 0, "ProxyServer" left
    restored,     // ours: the user's kept values are back
};

// Switches the system proxy off while "ProxyServer" is still this program's (one of `ownPorts`, or the
// server it wrote): the user's kept values come back, or without them "ProxyEnable" becomes 0. A
// proxy that names another server stays, and kept values are then dropped, since the user has chosen
// anew. Announces every change. Throws when a step fails; the kept values stay for the next try.
SystemProxyOff switchSystemProxyOff(SystemProxyStore& store, const std::vector<unsigned short>& ownPorts);

}  // namespace app
