// The module's one C entry point, which the host resolves after loading data/app.so.

#include "module/module_runner.h"

#include <QStringList>

extern "C" Q_DECL_EXPORT int pendrix_app_main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    return app::runModule(arguments);
}
