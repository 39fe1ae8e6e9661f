// startup_reference: the yardstick of bench/startup.sh. A bare Qt Quick window drawn the way the client
// draws its own: the Material style, the client's fonts (its text family and its icon font from the same
// file) and the same choice of renderer, with no client code at all. It writes the time from process
// start to its first frame in the line the client writes ("首帧已显示: 进程启动后 Nms"), so that the
// script reads both alike and can set the client's start-up beside what Qt itself takes on this machine.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

namespace {

// The client's choice of renderer (see host/renderer_choice.cpp): Qt Quick's software renderer and no
// OpenGL for the X11 platform when the machine has no GPU render node and nobody chose a renderer.
void chooseRenderer()
{
    for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_XCB_GL_INTEGRATION"}) {
        if (!qEnvironmentVariableIsEmpty(chosen))
            return;
    }
    if (!QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty())
        return;
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

// Milliseconds since this process started, counted as the client counts them: the start time in field
// 22 of /proc/self/stat (clock ticks since boot) against /proc/uptime.
qint64 processUptimeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray statText = stat.readAll();
    const qsizetype nameEnd = statText.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = statText.mid(nameEnd + 2).split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName)
        return -1;
    bool ok = false;
    const double startTicks = fields.at(kStartTimeAfterName).toDouble(&ok);
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0 || upSeconds <= 0)
        return -1;
    return qint64((upSeconds - startTicks / double(ticksPerSecond)) * 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    chooseRenderer();
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int iconFont = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
    const QStringList iconFamilies = QFontDatabase::applicationFontFamilies(iconFont);

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("iconFamily"), iconFamilies.value(0)}});
    engine.load(QUrl(QStringLiteral("qrc:/StartupReference/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "the reference window did not load\n");
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool logged = false;
        if (logged)
            return;
        logged = true;
        std::fprintf(stderr, "[Reference] 🖼️ 首帧已显示: 进程启动后 %lldms\n", static_cast<long long>(processUptimeMs()));
        std::fflush(stderr);
    });
    return QGuiApplication::exec();
}
