#pragma once

// Plain Win32 side of SocketOwner (no Qt), built on Windows only.

#include <cstdint>

namespace app::windows {

// Whether the TCP table names `processId` as the owner of the connection whose local port is
// `clientPort` and whose remote port is `serverPort`, on IPv4 or IPv6.
bool tcpConnectionOwnedBy(std::uint32_t processId, std::uint16_t clientPort, std::uint16_t serverPort);

enum class ListenerOwner { none, owned, foreign };

// Who listens where a connection to 127.0.0.1:`port` would go (the listener table's rows on 127.0.0.1,
// 0.0.0.0 or [::] with that local port): nobody, only `processId`, or (also) another process.
ListenerOwner loopbackListenerOwnedBy(std::uint32_t processId, std::uint16_t port);

}  // namespace app::windows
