/*
 * Helpers that let a test wait on the Qt event loop, work in folders of its own, find loopback
 * ports and make a picture. The waits run a nested event loop, so timers and sockets of the
 * calling thread go on working meanwhile. The folders are installed as overrides for the whole
 * process. The port helpers bind a probe and release it before they return, so a port is a recent
 * finding, not a reservation.
 */
#include "test_support.h"

#include "platform/preferences.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace app::test {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound)
{
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (predicate())
        return true;
    poll.start(5);
    deadline.start(bound);
    loop.exec();
    // Asked once more instead of remembered: the deadline may end the loop just after the
    // condition came true between two 5 ms polls. The predicate runs repeatedly, so it must bear
    // that.
    return predicate();
}

void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

TempFolders::TempFolders()
{
    for (const char* sub : {"support", "tmp", "downloads", "home/.config/mihomo", "pictures"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(sub)));
    StandardPaths::Overrides overrides;
    overrides.applicationSupport = applicationSupport();
    overrides.temporary = temporary();
    overrides.downloads = downloads();
    overrides.home = home();
    overrides.executableDir = binDir();
    overrides.pictures = dir.filePath(QStringLiteral("pictures"));
    StandardPaths::setOverrides(overrides);
    // Reloaded after the overrides are set, so that it happens with the test's folders in force.
    Preferences::instance().reload();
}

TempFolders::~TempFolders()
{
    // This body runs before the member dir is destroyed, so the overrides are gone before the
    // folder is deleted.
    StandardPaths::clearOverrides();
}

QString TempFolders::applicationSupport() const { return dir.filePath(QStringLiteral("support")); }
QString TempFolders::temporary() const { return dir.filePath(QStringLiteral("tmp")); }
QString TempFolders::downloads() const { return dir.filePath(QStringLiteral("downloads")); }
QString TempFolders::home() const { return dir.filePath(QStringLiteral("home")); }
QString TempFolders::coreHome() const { return home() + QStringLiteral("/.config/mihomo"); }

QString binDir() { return QString::fromUtf8(PENDRIX_BIN_DIR); }
QString sourceDir() { return QString::fromUtf8(PENDRIX_SOURCE_DIR); }

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

namespace {

// Ports for a listener that starts later (the fake core's mixed and pre-proxy ports) are picked below
// the system's range of ephemeral ports: a port from that range that was free a moment ago may be
// handed to any outgoing connection of a neighbouring test before the listener binds it.
constexpr int kListenPortLow = 20000;
constexpr int kListenPortHigh = 32000;

int freeListenPorts(int count)
{
    for (int tries = 0; tries < 200; ++tries) {
        // The upper end is excluded: the first port is 20000 to 31999, and a pair can reach 32000.
        const int port = kListenPortLow + int(QRandomGenerator::global()->bounded(kListenPortHigh - kListenPortLow));
        // Earlier probes stay bound while the next port is tried, so a run counts when its ports
        // are free together.
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            probes.push_back(std::make_unique<QTcpServer>());
            free = probes.back()->listen(QHostAddress::LocalHost, quint16(port + i));
        }
        if (free)
            return port;
    }
    return 0;
}

}  // namespace

QByteArray pngOf(int width, int height, unsigned rgb)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(rgb));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

int freePort() { return freeListenPorts(1); }

int freePortPair() { return freeListenPorts(2); }

}  // namespace app::test
