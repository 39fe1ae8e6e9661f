/*
 * Changes the shared proxy state in place; of the methods here setStatus alone emits signals, so a
 * change to coreReady or the fingerprints reaches listeners only through a separate notification.
 */
#include "proxy/proxy_shared_state.h"

namespace app {

void ProxySharedState::setStatus(ProxyStatus status)
{
    // Stored before the signals, so a directly connected slot that calls status() reads the new
    // value.
    _status = status;
    emit changed();
    emit statusChanged(status);
}

void ProxySharedState::setCoreReady(bool ready)
{
    coreReady = ready;
    if (!ready)
        forgetLoadedFingerprints();
}

void ProxySharedState::forgetLoadedConfig()
{
    coreReady = false;
    forgetLoadedFingerprints();
}

void ProxySharedState::forgetLoadedFingerprints()
{
    loadedFingerprint.clear();
    loadedCoreNamesFingerprint.clear();
    coreNames.clear();
}

void ProxySharedState::reset()
{
    _status = {};
    subscription.reset();
    selectedNode = QStringLiteral("自动选择");
    selectedMode = QStringLiteral("智能");
    tunEnabled = false;
    coreReady = false;
    forgetLoadedFingerprints();
    connectFailureText.reset();
    timings = {};
}

}  // namespace app
