#pragma once

#include <QString>

namespace host {

using ModuleEntry = int (*)(int argc, char** argv);

// Loads the application module from "<executable folder>/data/app.so" and resolves its entry point.
// The library is never unloaded: its QML types and objects live until the process ends.
// Gives nullptr and an error text when the module or its entry point cannot be found.
ModuleEntry loadModule(const QString& executableDir, QString* error);

}  // namespace host
