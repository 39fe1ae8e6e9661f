#include "platform/socket_owner_win.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

namespace app::windows {

namespace {

// The table of one address family with owner ids; empty when it cannot be read.
std::vector<unsigned char> ownerTable(ULONG family)
{
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                                 TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == NO_ERROR)
            return buffer;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return {};
        buffer.assign(size, 0);  // the table grew between the two calls: ask again
    }
    return {};
}

template <typename Table>
bool search(const std::vector<unsigned char>& buffer, std::uint32_t processId, std::uint16_t clientPort,
            std::uint16_t serverPort)
{
    if (buffer.size() < sizeof(DWORD))
        return false;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == clientPort
            && ntohs(static_cast<u_short>(row.dwRemotePort)) == serverPort && row.dwOwningPid == processId)
            return true;
    }
    return false;
}

}  // namespace

bool tcpConnectionOwnedBy(std::uint32_t processId, std::uint16_t clientPort, std::uint16_t serverPort)
{
    if (search<MIB_TCPTABLE_OWNER_PID>(ownerTable(AF_INET), processId, clientPort, serverPort))
        return true;
    return search<MIB_TCP6TABLE_OWNER_PID>(ownerTable(AF_INET6), processId, clientPort, serverPort);
}

}  // namespace app::windows

#endif
