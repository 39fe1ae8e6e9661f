#pragma once

#include "proxy/proxy_operation_gate.h"

namespace app {

// A local proxy port of the core lent to a download (the subscription fetched through the proxy),
// with the turn at the proxy service's gate that keeps that core as it is until the lease goes.
// Empty (no port, no turn) when no local proxy could be made ready.
struct CoreProxyLease {
    int port = 0;
    ProxyOperationGate::Turn turn;

    explicit operator bool() const { return port != 0; }
};

}  // namespace app
