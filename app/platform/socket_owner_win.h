#pragma once

// Plain Win32 side of SocketOwner (no Qt), built on Windows only.

#include <cstdint>

namespace app::windows {

// Whether the TCP table names `processId` as the owner of the connection whose local port is
// `clientPort` and whose remote port is `serverPort`, on IPv4 or IPv6.
bool tcpConnectionOwnedBy(std::uint32_t processId, std::uint16_t clientPort, std::uint16_t serverPort);

}  // namespace app::windows
