// Geodata files: validation, downloads from fake mirrors on loopback through ".tmp" with the old file
// kept until the new one is in place, the daily and weekly tests on the process clock.

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "platform/preferences.h"
#include "proxy/geodata_service.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

// Makes a file body of exactly `size` bytes: filler, and on request a 14-byte marker that begins
// 100 bytes before the end. `size` must be at least 100, or the position of the marker turns
// negative. Two bodies differ by their length and marker alone, so the tests give each body its
// own size to tell them apart.
QByteArray mmdbBytes(qint64 size, bool marker = true)
{
    QByteArray bytes(size, 'x');
    if (marker) {
        const QByteArray tag = QByteArray("\xAB\xCD\xEF", 3) + QByteArray("MaxMind.com");
        // As many bytes are taken out as are put in, so the marker leaves the length at `size` and
        // the tests at the size bound stay exact.
        bytes.replace(size - 100, tag.size(), tag);
    }
    return bytes;
}

// Creates the missing folders and replaces any earlier content. The bytes are complete on disk
// once this returns, because the QFile closes in its destructor. A failed ASSERT leaves this
// helper, not the calling test, which goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives empty bytes for a file that is missing as well as for one that is empty, so a comparison
// with a non-empty body fails in both cases.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Three loopback servers take the places of the release site and the two CDN mirrors. The service
// is one instance for the whole process, so it is reset before and after each test. The servers
// are members and thus still exist when TearDown resets the service.
class GeodataTest : public AppTest {
protected:
    void SetUp() override
    {
        Preferences::instance().reload();
        auto& service = GeodataService::instance();
        service.reset();
        // A port of 0 means that the server did not start. A fatal failure in SetUp keeps the test
        // body from running.
        ASSERT_NE(release.start(), 0);
        ASSERT_NE(cdnA.start(), 0);
        ASSERT_NE(cdnB.start(), 0);
        GeodataService::Sources sources;
        // The last character, the slash, is cut off because the paths of the downloads begin with
        // one. With it kept, a request would carry two slashes and miss the routes of serve().
        sources.releaseSite = release.url(QStringLiteral("/")).toString().chopped(1);
        sources.firstCdn = cdnA.url(QStringLiteral("/")).toString().chopped(1);
        sources.secondCdn = cdnB.url(QStringLiteral("/")).toString().chopped(1);
        service.setSources(sources);
        GeodataService::Timings timings;
        // A server that falls silent holds a test up for five seconds per phase, well inside the
        // thirty seconds that the tests give a whole update.
        timings.responseHead = std::chrono::seconds(5);
        timings.bodyIdle = std::chrono::seconds(5);
        service.setTimings(timings);
    }
    void TearDown() override { GeodataService::instance().reset(); }

    // Registers one answer under both path layouts, that of the release site and that of the CDN
    // mirrors, so a test can hand it any of the three servers. `remote` is the bare file name.
    static void serve(FakeHttpServer& server, const QString& remote, const QByteArray& body, int status = 200)
    {
        FakeResponse response = FakeResponse::withStatus(status);
        response.body = body;
        server.route("GET", QStringLiteral("/MetaCubeX/meta-rules-dat/releases/download/latest/") + remote, response);
        server.route("GET", QStringLiteral("/gh/MetaCubeX/meta-rules-dat@release/") + remote, response);
    }

    FakeHttpServer release, cdnA, cdnB;
    LogCapture log;
};

TEST_F(GeodataTest, ValidationNeedsTheSizeAndTheMarkerAtTheEnd)
{
    const QString path = folders.root() + QStringLiteral("/a.metadb");
    // The marker is present here, so the one missing byte alone makes the file invalid; the next
    // write adds that byte and passes.
    writeFile(path, mmdbBytes(GeodataService::kMinMmdbSize - 1));
    EXPECT_FALSE(GeodataService::validateMmdb(path));
    writeFile(path, mmdbBytes(GeodataService::kMinMmdbSize));
    EXPECT_TRUE(GeodataService::validateMmdb(path));
    writeFile(path, mmdbBytes(GeodataService::kMinMmdbSize, false));
    EXPECT_FALSE(GeodataService::validateMmdb(path));
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] MMDB 文件缺少有效标记")));
    EXPECT_FALSE(GeodataService::validateMmdb(folders.root() + QStringLiteral("/missing")));
}

TEST_F(GeodataTest, CorruptDownloadsAreKeptOutAndTheNextMirrorReplacesTheOldFile)
{
    auto& service = GeodataService::instance();
    // The sizes tell the databases apart: minimum + 10 is the old one, + 5 the corrupt one and +
    // 20 the new one.
    const QByteArray oldIp = mmdbBytes(GeodataService::kMinMmdbSize + 10);
    writeFile(GeodataService::mmdbPath(), oldIp);
    writeFile(GeodataService::geoSitePath(), QByteArray("old site"));

    // the release site (first for an unknown region) serves a database without its marker and a too
    // small domain list; the first CDN mirror serves good files
    serve(release, QStringLiteral("geoip.metadb"), mmdbBytes(GeodataService::kMinMmdbSize + 5, false));
    // One byte below the accepted size; the mirror's list of 512000 bytes is just large enough.
    serve(release, QStringLiteral("geosite.dat"), QByteArray(511999, 's'));
    const QByteArray newIp = mmdbBytes(GeodataService::kMinMmdbSize + 20);
    serve(cdnA, QStringLiteral("geoip.metadb"), newIp);
    serve(cdnA, QStringLiteral("geosite.dat"), QByteArray(512000, 'n'));

    EXPECT_TRUE(awaitTask(service.updateAll(), std::chrono::seconds(30)));
    EXPECT_EQ(readFile(GeodataService::mmdbPath()), newIp);
    EXPECT_EQ(readFile(GeodataService::geoSitePath()).size(), 512000);
    // Neither the partial download nor the backup of the old file may remain after a successful
    // exchange.
    for (const QString& suffix : {QStringLiteral(".tmp"), QStringLiteral(".bak")}) {
        EXPECT_FALSE(QFile::exists(GeodataService::mmdbPath() + suffix));
        EXPECT_FALSE(QFile::exists(GeodataService::geoSitePath() + suffix));
    }
    // The downloads replaced open files (written by this test) and are the owner's only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& path : {GeodataService::mmdbPath(), GeodataService::geoSitePath()}) {
        EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions()) << path.toStdString();
        EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner) << path.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] ⚠️ 下载的 MMDB 文件无效，保留旧文件")));
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] ⚠️ 文件太小 (511999B)，跳过")));
    // Shows that the release site was really asked, and for the database first.
    EXPECT_EQ(release.requests().first().path, QStringLiteral("/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb"));
    EXPECT_TRUE(Preferences::instance().getInt(QString::fromLatin1(GeodataService::kLastUpdateKey)));
}

TEST_F(GeodataTest, WhenEveryMirrorFailsTheOldFileStaysAndTheCheckTimeIsRemoved)
{
    ManualClock clock;
    auto& service = GeodataService::instance();
    const QByteArray oldIp = mmdbBytes(GeodataService::kMinMmdbSize + 10);
    writeFile(GeodataService::mmdbPath(), oldIp);
    // Each mirror fails in its own way: an error status, a missing marker, and a body far too
    // short.
    serve(release, QStringLiteral("geoip.metadb"), QByteArray(), 404);
    serve(cdnA, QStringLiteral("geoip.metadb"), mmdbBytes(GeodataService::kMinMmdbSize + 5, false));
    serve(cdnB, QStringLiteral("geoip.metadb"), QByteArray(100, 'x'));

    awaitTask(service.checkAndUpdate(), std::chrono::seconds(30));
    EXPECT_EQ(readFile(GeodataService::mmdbPath()), oldIp);
    EXPECT_FALSE(QFile::exists(GeodataService::mmdbPath() + QStringLiteral(".tmp")));
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] ❌ 所有镜像都失败")));
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] ⚠️ Geodata 后台更新失败，12 小时后重试")));
    // A check time left in place would make needsUpdate() answer no for a day and so block the
    // retry.
    EXPECT_FALSE(Preferences::instance().contains(QString::fromLatin1(GeodataService::kLastCheckKey)));
    EXPECT_FALSE(Preferences::instance().contains(QString::fromLatin1(GeodataService::kLastUpdateKey)));
}

TEST_F(GeodataTest, DailyAndWeeklyTestsAreExactAtTheirBounds)
{
    ManualClock clock;
    auto& service = GeodataService::instance();
    auto& preferences = Preferences::instance();
    const QString check = QString::fromLatin1(GeodataService::kLastCheckKey);
    const QString update = QString::fromLatin1(GeodataService::kLastUpdateKey);
    const qint64 now = clock.nowMs();
    const qint64 day = 24LL * 3600 * 1000;

    // One minute short of a day since the last check, so the answer is no whatever the age of the
    // files.
    preferences.setInt(check, now - day + 60000);
    EXPECT_FALSE(service.needsUpdate());
    preferences.setInt(check, now - day);
    preferences.setInt(update, now - 7 * day);
    // Exactly one day passes the daily test, but exactly seven days is not yet too old. The call
    // also stores the present time as the last check, so the check time must be set back before
    // each further call.
    EXPECT_FALSE(service.needsUpdate());
    EXPECT_EQ(preferences.getInt(check), now);
    preferences.setInt(check, now - day);
    // A single millisecond beyond seven days makes the update due.
    preferences.setInt(update, now - 7 * day - 1);
    EXPECT_TRUE(service.needsUpdate());
    // With no update time recorded, the files count as due once the daily test has passed.
    preferences.remove(update);
    preferences.setInt(check, now - day);
    EXPECT_TRUE(service.needsUpdate());
}

TEST_F(GeodataTest, MissingSeedSchedulesTheRepairDownloadThirtySecondsLater)
{
    ManualClock clock;
    auto& service = GeodataService::instance();
    serve(release, QStringLiteral("geoip.metadb"), mmdbBytes(GeodataService::kMinMmdbSize));
    serve(release, QStringLiteral("geosite.dat"), QByteArray(512000, 'n'));
    // No seed files are found, which is logged as a failure, yet the service counts as initialized
    // and its timer runs.
    awaitTask(service.init());
    EXPECT_TRUE(service.isInitialized());
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] 初始化失败")));
    EXPECT_TRUE(service.isAutoUpdateActive());
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(release.requests().isEmpty());
    clock.advance(std::chrono::seconds(1));
    // The clock is manual but the transfer over loopback takes real time, hence the wait. Both
    // files are awaited, as they arrive one after the other.
    EXPECT_TRUE(waitUntil([] { return GeodataService::validateMmdb(GeodataService::mmdbPath()) &&
                                      QFile::exists(GeodataService::geoSitePath()); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[GeodataService] 🔄 检测到无效文件，立即触发静默更新")));

    const QVariantMap info = awaitTask(service.fileInfo());
    EXPECT_TRUE(info.value(QStringLiteral("mmdb")).toMap().value(QStringLiteral("exists")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("mmdb")).toMap().value(QStringLiteral("sizeDisplay")).toString(), QStringLiteral("1.00 MB"));
    // `info` was read before this removal and keeps its values; the second call looks at the disk
    // again.
    QFile::remove(GeodataService::geoSitePath());
    const QVariantMap site = awaitTask(service.fileInfo()).value(QStringLiteral("geosite")).toMap();
    EXPECT_FALSE(site.value(QStringLiteral("exists")).toBool());
    EXPECT_EQ(site.value(QStringLiteral("sizeDisplay")).toString(), QStringLiteral("-"));
    EXPECT_TRUE(info.contains(QStringLiteral("lastUpdateDisplay")));
}

}  // namespace
