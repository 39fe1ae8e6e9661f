/*
 * Finds out which process owns a TCP socket by reading the system's TCP tables. Both public
 * functions fetch a fresh table for IPv4 and then for IPv6 and pass the raw bytes to a template
 * that views them as the matching table type. The connection lookup stops at the first match,
 * while the listener lookup folds the rows of both families into one result. Nothing is kept
 * between calls, so an answer holds for the moment of the query.
 */
#include "platform/socket_owner_win.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

namespace app::windows {

namespace {

// The table of one address family with owner ids (connections or listeners); empty when it cannot
// be read.
std::vector<unsigned char> ownerTable(ULONG family, TCP_TABLE_CLASS kind = TCP_TABLE_OWNER_PID_CONNECTIONS)
{
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    // The first pass has no buffer and only learns the size, which leaves three passes to fill
    // one. The limit ends the loop if the table keeps outgrowing its buffer.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                                 kind, 0);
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
        // Ports lie in network order in the low 16 bits: on little-endian Windows, 8080 (0x1F90)
        // reads as 0x901F until ntohs swaps it. The server's own row has the two ports the other
        // way round, so it does not match when they differ.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == clientPort
            && ntohs(static_cast<u_short>(row.dwRemotePort)) == serverPort && row.dwOwningPid == processId)
            return true;
    }
    return false;
}

// Takes connections to 127.0.0.1: bound to it or to every address.
bool takesLoopback(const MIB_TCPROW_OWNER_PID& row)
{
    const DWORD address = ntohl(row.dwLocalAddr);
    return address == INADDR_LOOPBACK || address == INADDR_ANY;
}

bool takesLoopback(const MIB_TCP6ROW_OWNER_PID& row)
{
    for (const UCHAR byte : row.ucLocalAddr) {
        if (byte != 0)
            return false;  // only [::] (which may take IPv4 as well) counts
    }
    return true;
}

// Adds what the listener rows of one table say about `port` to `result`.
template <typename Table>
void searchListeners(const std::vector<unsigned char>& buffer, std::uint32_t processId, std::uint16_t port,
                     ListenerOwner& result)
{
    if (buffer.size() < sizeof(DWORD))
        return;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port || !takesLoopback(row))
            continue;
        // Foreign is final, since owned is set only over none: rows owned, foreign, owned give
        // foreign. Process id 0 stands for no known process, so it owns nothing.
        if (row.dwOwningPid != processId || processId == 0)
            result = ListenerOwner::foreign;
        else if (result == ListenerOwner::none)
            result = ListenerOwner::owned;
    }
}

}  // namespace

ListenerOwner loopbackListenerOwnedBy(std::uint32_t processId, std::uint16_t port)
{
    ListenerOwner result = ListenerOwner::none;
    searchListeners<MIB_TCPTABLE_OWNER_PID>(ownerTable(AF_INET, TCP_TABLE_OWNER_PID_LISTENER), processId, port, result);
    searchListeners<MIB_TCP6TABLE_OWNER_PID>(ownerTable(AF_INET6, TCP_TABLE_OWNER_PID_LISTENER), processId, port, result);
    return result;
}

bool tcpConnectionOwnedBy(std::uint32_t processId, std::uint16_t clientPort, std::uint16_t serverPort)
{
    if (search<MIB_TCPTABLE_OWNER_PID>(ownerTable(AF_INET), processId, clientPort, serverPort))
        return true;
    return search<MIB_TCP6TABLE_OWNER_PID>(ownerTable(AF_INET6), processId, clientPort, serverPort);
}

}  // namespace app::windows

#endif
