#pragma once

#include <QtGlobal>

namespace app {

// Sends Qt's own messages (its warnings, QML's errors) through appLog as "[Qt] 警告: ...", so they get
// its line cap and masking; a message from another thread is written on the main thread. Returns the
// handler it replaced.
QtMessageHandler installQtMessageHandler();

}  // namespace app
