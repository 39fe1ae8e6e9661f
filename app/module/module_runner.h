#pragma once

#include <QStringList>

class QQmlApplicationEngine;

namespace app {

// Makes the QML engine (never freed) and loads the root view into it; its window stays hidden until the
// start-up releases the first frame. Null when the root view did not load.
QQmlApplicationEngine* loadRootView();

// Builds the QML engine, shows the root window and runs the event loop until the client exits.
// The QApplication already exists (the host made it).
int runModule(const QStringList& arguments);

// Gives the start-up gate its update and clock checks and the about page its update check, with the
// shell's update dialog. The composition root (wireServices) calls it.
void installUpdateChecks();
// The main frame's exit after the second back press and the home page's tray refresh. The composition
// root (wireServices) calls it.
void installMainFrameActions();

}  // namespace app
