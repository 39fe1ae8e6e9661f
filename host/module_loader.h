#pragma once

#include <QString>

namespace host {

using ModuleEntry = int (*)(int argc, char** argv);
// A window event for the module's "window_ext" channel ("windowWokenUp").
using ModuleWindowEvent = void (*)(const char* method);
// The end of the desktop session: the module switches off a system proxy that points at it.
using ModuleSessionEnd = void (*)();
// The process ends at once while the GUI thread does not answer: the module stops its child processes
// and switches off its system proxy from the calling thread, touching nothing of the GUI thread.
using ModuleEndNow = void (*)();

struct Module {
    ModuleEntry entry = nullptr;
    ModuleWindowEvent windowEvent = nullptr;  // may be missing: the event is then dropped
    ModuleSessionEnd sessionEnd = nullptr;    // may be missing: nothing is cleaned up
    ModuleEndNow endNow = nullptr;            // may be missing: nothing is cleaned up

    explicit operator bool() const { return entry != nullptr; }
};

// Loads the application module from "<executable folder>/data/app.so" and resolves its entry points.
// The library is never unloaded: its QML types and objects live until the process ends.
// Gives no entry and an error text when the module or its main entry point cannot be found.
Module loadModule(const QString& executableDir, QString* error);

}  // namespace host
