#pragma once

#include <QStringList>

namespace app {

// Builds the QML engine, shows the root window and runs the event loop until the client exits.
// The QApplication already exists (the host made it).
int runModule(const QStringList& arguments);

}  // namespace app
