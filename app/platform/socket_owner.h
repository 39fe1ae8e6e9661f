#pragma once

#include <QtGlobal>

namespace app {

// Which process holds a local TCP socket. The core link uses it to accept only the core process
// that a launch started: the client end of a loopback connection (the peer's port, connected to our
// listening port) must belong to that process. The controller client uses it before it sends its
// secret: the listener on the controller port must be the core's.
class SocketOwner {
public:
    // Whether process `processId` holds the client end of the loopback TCP connection from
    // `clientPort` to `serverPort`. False when the connection or the process cannot be found.
    static bool holdsLoopbackConnection(qint64 processId, quint16 clientPort, quint16 serverPort);

    // Who listens where a connection to 127.0.0.1:`port` would go (a listener on 127.0.0.1, on every
    // IPv4 address, or on every IPv6 address).
    enum class Listener {
        none,     // nobody listens there
        owned,    // every such listener is a socket of process `processId`
        foreign,  // at least one belongs to another process (or cannot be told apart)
    };
    static Listener loopbackListener(qint64 processId, quint16 port);
};

}  // namespace app
