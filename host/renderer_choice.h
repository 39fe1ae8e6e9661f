#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace host {

// Whether the window should be drawn by Qt Quick's software renderer: on Linux, when the machine has no
// GPU render node (a virtual display, most virtual machines) and nobody chose a renderer through the
// environment. OpenGL is then Mesa's software rasteriser, which loads LLVM and keeps its own buffers:
// a hundred megabytes and a slower start for a window of a few flat layers that the software renderer
// draws well. `driDir` is where the render nodes live ("/dev/dri").
bool prefersSoftwareRenderer(const QProcessEnvironment& environment, const QString& driDir);

// Puts the choice into this process's environment, where Qt reads it; call before the application
// object exists.
void chooseRenderer();

}  // namespace host
