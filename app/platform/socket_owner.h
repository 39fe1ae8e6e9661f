#pragma once

#include <QtGlobal>

namespace app {

// Which process holds a local TCP connection. The core link uses it to accept only the core process
// that a launch started: the client end of a loopback connection (the peer's port, connected to our
// listening port) must belong to that process.
class SocketOwner {
public:
    // Whether process `processId` holds the client end of the loopback TCP connection from
    // `clientPort` to `serverPort`. False when the connection or the process cannot be found.
    static bool holdsLoopbackConnection(qint64 processId, quint16 clientPort, quint16 serverPort);
};

}  // namespace app
