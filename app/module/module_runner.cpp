#include "module/module_runner.h"

#include "module/qml_modules.h"
#include "shell/log/log.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

namespace app {

int runModule(const QStringList& arguments)
{
    Q_UNUSED(arguments);  // the module reads no command-line options
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();

    // Never freed: QML objects may outlive any scope here until the process ends.
    auto* engine = new QQmlApplicationEngine();
    engine->addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(engine, &QQmlApplicationEngine::warnings, engine, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            logLine(u"QML", warning.toString());
    });
    engine->load(QUrl(QString::fromLatin1(kMainQmlUrl)));
    if (engine->rootObjects().isEmpty()) {
        logLine(u"Main", QStringLiteral("界面加载失败"));
        return 1;
    }
    return QApplication::exec();
}

}  // namespace app
