// Loads every QML file of the module and fails on any warning.

#include "common/test_support.h"
#include "module/qml_modules.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace {

// Filled from two places, the Qt message handler and the component's error list, and global
// because a handler is a plain function pointer that can capture nothing. The test clears it
// before each file, so a failure names the file that caused it.
QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warning, critical and fatal messages are kept; debug and info output never fails a file.
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

// Messages that importing QtWebEngine prints in a sandbox-less test run; harmless.
bool allowed(const QString& message)
{
    return message.contains(QLatin1String("Sandboxing disabled")) || message.contains(QLatin1String("XDG_RUNTIME_DIR"))
        || message.contains(QLatin1String("QtWebEngineProcess"))
        // The first import of QtWebEngine names three of its value types (Qt 6.4).
        || (message.startsWith(QLatin1String("QWebEngine"))
            && message.contains(QLatin1String("You should not use it as a QML type")));
}

QStringList moduleQmlFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/Pendrix"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

}  // namespace

TEST(QmlSmoke, EveryQmlFileLoadsWithoutWarnings)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    app::registerQmlModules();
    const QStringList files = moduleQmlFiles();
    // Without this check an empty resource listing would pass, since the loop would have nothing
    // to load. It stands before the handler is installed, so its early return cannot leave the
    // handler in place.
    ASSERT_TRUE(files.contains(QStringLiteral(":/Pendrix/Shell/Main.qml"))) << files.join(QLatin1Char(' ')).toStdString();

    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (const QString& file : files) {
        warnings.clear();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The listed paths begin with ":/", so ":/a/B.qml" becomes the URL "qrc:/a/B.qml".
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + file));
        std::unique_ptr<QObject> object(component.create());
        for (const QQmlError& error : component.errors())
            warnings << error.toString();
        // Bindings, timers and queued calls get 50 ms to run while the object is still alive, so
        // that warnings raised after creation count too.
        app::test::spinFor(std::chrono::milliseconds(50));
        QStringList real;
        for (const QString& w : warnings) {
            if (!allowed(w))
                real << w;
        }
        EXPECT_NE(object, nullptr) << file.toStdString();
        EXPECT_TRUE(real.isEmpty()) << file.toStdString() << ":\n" << real.join(QLatin1Char('\n')).toStdString();
    }
    qInstallMessageHandler(previous);
}
