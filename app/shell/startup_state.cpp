/*
 * Keeps the two start-up flags in one process-wide object shared by C++ and QML, each setter
 * signalling only when its flag turns from false to true.
 */
#include "shell/startup_state.h"

#include <QQmlEngine>

namespace app {

StartupState& StartupState::instance()
{
    static StartupState* state = new StartupState();
    return *state;
}

StartupState* StartupState::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine could take ownership and delete the object that C++ still uses.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

bool StartupState::releaseFrame()
{
    if (_frameReleased)
        return false;
    _frameReleased = true;
    emit frameReleasedChanged();
    return true;
}

void StartupState::setUiReady()
{
    if (_uiReady)
        return;
    _uiReady = true;
    emit uiReadyChanged();
}

}  // namespace app
