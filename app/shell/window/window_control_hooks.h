#pragma once

#include "ui/window_controls.h"

namespace app {

// What the title bar, window chrome and page headers do to the shell's window (WindowService's host):
// drag, minimise, hide to the tray, maximise or restore. No host, nothing happens.
WindowControls::Hooks windowControlHooks();

}  // namespace app
