/*
 * Decides on the software renderer from the environment and the GPU render nodes, then stores the
 * choice in environment variables.
 */
#include "renderer_choice.h"

#include <QDir>
#include <QtGlobal>

namespace host {

bool prefersSoftwareRenderer(const QProcessEnvironment& environment, const QString& driDir)
{
#ifdef Q_OS_LINUX
    // A variable set to an empty text counts as not chosen.
    for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_XCB_GL_INTEGRATION"}) {
        if (!environment.value(QString::fromLatin1(chosen)).isEmpty())
            return false;
    }
    // Device nodes such as renderD128 are listed only with QDir::System; without it the list would
    // be empty on machines with a GPU too.
    const QStringList renderNodes = QDir(driDir).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    return renderNodes.isEmpty();
#else
    Q_UNUSED(environment);
    Q_UNUSED(driDir);
    return false;
#endif
}

void chooseRenderer()
{
    if (!prefersSoftwareRenderer(QProcessEnvironment::systemEnvironment(), QStringLiteral("/dev/dri")))
        return;
    qputenv("QT_QUICK_BACKEND", "software");
    // Nothing else draws with OpenGL, so the X11 platform need not load it at all.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace host
