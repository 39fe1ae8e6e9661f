#include "module_loader.h"

#include <QLibrary>

namespace host {

ModuleEntry loadModule(const QString& executableDir, QString* error)
{
    auto* library = new QLibrary(executableDir + QStringLiteral("/data/app.so"));
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<ModuleEntry>(library->resolve("pendrix_app_main"));
    if (!entry && error)
        *error = library->errorString();
    return entry;
}

}  // namespace host
