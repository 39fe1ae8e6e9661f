#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

namespace app {

// The module's native channel "io.vemra.app/core". It has no native side on this platform: incoming
// calls are only those a native side would make, and stopping the listener sends nothing.
class CoreService {
public:
    static constexpr const char* kChannelName = "io.vemra.app/core";

    static CoreService& instance();

    // The callback for native VPN state changes (set by the proxy service).
    void setVpnStateCallback(std::function<void(bool)> callback) { _onVpnStateChanged = std::move(callback); }

    // An incoming call on the channel; "onVpnStateChanged" with a boolean argument.
    void handleCall(const QString& method, const QVariant& argument);

    // Nothing to stop natively here: false.
    QCoro::Task<bool> stopListener();

private:
    CoreService() = default;

    std::function<void(bool)> _onVpnStateChanged;
};

}  // namespace app
