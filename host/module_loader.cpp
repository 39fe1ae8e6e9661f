/*
 * Loads the module and looks up its functions by their exported names; a missing main entry fails
 * the load, while the other pointers simply stay null for the caller to test.
 */
#include "module_loader.h"

#include <QLibrary>

namespace host {

Module loadModule(const QString& executableDir, QString* error)
{
    Module module;
    auto* library = new QLibrary(executableDir + QStringLiteral("/data/app.so"));
    // Binds all symbols now, so an undefined one fails load() here instead of at its first call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        if (error)
            *error = library->errorString();
        return module;
    }
    module.entry = reinterpret_cast<ModuleEntry>(library->resolve("pendrix_app_main"));
    if (!module.entry) {
        if (error)
            *error = library->errorString();
        return module;
    }
    module.windowEvent = reinterpret_cast<ModuleWindowEvent>(library->resolve("pendrix_app_window_event"));
    module.sessionEnd = reinterpret_cast<ModuleSessionEnd>(library->resolve("pendrix_app_session_end"));
    module.endNow = reinterpret_cast<ModuleEndNow>(library->resolve("pendrix_app_end_now"));
    return module;
}

}  // namespace host
