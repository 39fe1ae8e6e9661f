#pragma once

namespace app {

// State of the user's proxy connection.
enum class ProxyState { stopped, starting, running, stopping, error };

// What ProxyService publishes about the connection.
struct ProxyStatus {
    ProxyState state = ProxyState::stopped;
};

}  // namespace app
