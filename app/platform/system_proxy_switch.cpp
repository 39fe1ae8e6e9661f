#include "platform/system_proxy_switch.h"

#include <algorithm>

namespace app {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isOwnAddress(std::string_view address, const std::vector<unsigned short>& ownPorts)
{
    constexpr std::string_view prefix = "127.0.0.1:";
    if (address.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view digits = address.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned long port = 0;
    for (const char c : digits)
        port = port * 10 + static_cast<unsigned long>(c - '0');
    return std::find(ownPorts.begin(), ownPorts.end(), port) != ownPorts.end();
}

bool isOn(const SystemProxyState& state) { return state.enable.value_or(0) != 0; }

// Whether the values are still this program's: "ProxyServer" names one of its ports or the server
// it wrote.
bool serverIsOurs(const SystemProxyState& state, const std::optional<SavedSystemProxy>& saved,
                  const std::vector<unsigned short>& ownPorts)
{
    if (!state.server)
        return false;
    if (saved && !saved->ours.empty() && trimmed(*state.server) == trimmed(saved->ours))
        return true;
    return isOwnProxyServer(*state.server, ownPorts);
}

}  // namespace

bool isOwnProxyServer(std::string_view server, const std::vector<unsigned short>& ownPorts)
{
    const std::string_view value = trimmed(server);
    if (value.empty())
        return false;
    if (value.find('=') == std::string_view::npos && value.find(';') == std::string_view::npos)
        return isOwnAddress(value, ownPorts);
    // A per-protocol list is ours only when every entry is.
    std::size_t start = 0;
    bool any = false;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find(';', start), value.size());
        const std::string_view entry = trimmed(value.substr(start, end - start));
        if (!entry.empty()) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string_view::npos || !isOwnAddress(trimmed(entry.substr(equals + 1)), ownPorts))
                return false;
            any = true;
        }
        start = end + 1;
    }
    return any;
}

void switchSystemProxyOn(SystemProxyStore& store, const std::string& server, const std::vector<unsigned short>& ownPorts)
{
    const SystemProxyState current = store.current();
    const std::optional<SavedSystemProxy> saved = store.saved();
    if (!serverIsOurs(current, saved, ownPorts)) {
        // The user's values, kept before anything is changed.
        store.save(SavedSystemProxy{current, server});
    } else if (saved && saved->ours != server) {
        // Ours already (a reconnect, another port): the user's values stay the ones kept first.
        store.save(SavedSystemProxy{saved->user, server});
    }
    // The address first, so that no program sees the proxy switched on with an old address.
    store.writeServer(server);
    store.writeEnable(1);
    store.announce();
}

SystemProxyOff switchSystemProxyOff(SystemProxyStore& store, const std::vector<unsigned short>& ownPorts)
{
    const SystemProxyState current = store.current();
    const std::optional<SavedSystemProxy> saved = store.saved();
    if (!serverIsOurs(current, saved, ownPorts)) {
        if (saved)
            store.forgetSaved();  // the user has set another proxy since: that one stands
        return isOn(current) ? SystemProxyOff::notOurs : SystemProxyOff::alreadyOff;
    }
    if (saved) {
        // Never an enabled proxy with an address the user had not enabled: the address goes back
        // first when the user's proxy was on, last when it was off.
        if (isOn(saved->user)) {
            store.writeServer(saved->user.server);
            store.writeEnable(saved->user.enable);
        } else {
            store.writeEnable(saved->user.enable);
            store.writeServer(saved->user.server);
        }
        store.forgetSaved();
        store.announce();
        return SystemProxyOff::restored;
    }
    if (!isOn(current))
        return SystemProxyOff::alreadyOff;
    store.writeEnable(0);
    store.announce();
    return SystemProxyOff::switchedOff;
}

}  // namespace app
