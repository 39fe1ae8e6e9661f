// pendrix: the host program. It makes the application object, loads the application module and
// hands it control; the module runs the event loop until the client exits.

#include "module_loader.h"
#include "renderer_choice.h"

#include "app_build_config.h"

#include <QApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QtGlobal>

#include <cstdio>

int main(int argc, char** argv)
{
    host::chooseRenderer();
    // The customer-service pages use the web engine, which must be set up before the application.
    QtWebEngineQuick::initialize();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::build::kProductName));
    QApplication::setOrganizationName(QString::fromUtf8(app::build::kCompanyName));
    QApplication::setApplicationVersion(QString::fromUtf8(app::build::kProductVersion));
    QApplication::setApplicationDisplayName(QString::fromUtf8(app::build::kDisplayName));

    QString error;
    const host::ModuleEntry entry = host::loadModule(QApplication::applicationDirPath(), &error);
    if (!entry) {
        std::fprintf(stderr, "[Host] cannot load data/app.so: %s\n", qPrintable(error));
        return 1;
    }
    return entry(argc, argv);
}
