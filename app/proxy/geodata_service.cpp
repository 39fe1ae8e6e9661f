/*
 * Keeps the IP database and the GeoSite list in the core's home directory present and fresh.
 * init() seeds missing files from the bundled assets and arms two timers; their handlers go
 * through needsUpdate() to updateAll(), or straight to updateAll() when seeding left the files in
 * doubt. A download walks an ordered mirror list: requestHead() waits for the status, writeBody()
 * streams into a .tmp file, and that file replaces the live one only after a size check and, for
 * the IP database, a marker check. updateAll() and updateMmdb() share _isUpdating, so either
 * refuses to start while the other runs.
 */
#include "proxy/geodata_service.h"

#include "config/asset_bundle.h"
#include "log/log.h"
#include "panel/region_detector.h"
#include "platform/clock.h"
#include "platform/network.h"
#include "platform/preferences.h"
#include "platform/private_files.h"
#include "proxy/desktop_core_service.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace app {

namespace {

void glog(const QString& message) { logLine(u"GeodataService", message); }

// what() is read as UTF-8, which matches the toStdString() conversions used where errors are
// thrown below.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

constexpr qint64 kMiB = 1048576;
// 86,400,000 ms; the week below is 604,800,000 ms. Both are compared with differences of
// Clock::nowMs() values.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 kWeekMs = 7 * kDayMs;

// Binary megabytes with two decimals: 5,767,168 bytes give "5.50".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2); }

// The metadata start marker of the MaxMind DB format.
const QByteArray& mmdbMarker()
{
    // The length 3 is passed explicitly for the binary part; with the text the marker is 14 bytes.
    // It is built on the first call and shared afterwards.
    static const QByteArray marker = QByteArray("\xAB\xCD\xEF", 3) + QByteArray("MaxMind.com");
    return marker;
}

void removeIfExists(const QString& path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

// Lets a coroutine drop a reply at any point, including by an exception: a transfer still running
// is aborted first. The object goes through deleteLater() because the coroutine may have been
// resumed from one of the reply's own signals, where a direct delete would destroy the sender
// during its emission.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Gives 0 when no status has arrived, since an invalid QVariant converts to 0; a comparison with
// 200 then simply fails.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// Tells whether the head belongs to the response the caller will get. A 3xx status is not final
// because the request follows redirects: 302 keeps requestHead() waiting, while 200 or 404 ends
// the wait.
bool hasFinalStatus(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && (status.toInt() < 300 || status.toInt() >= 400);
}

// Sends the GET (redirects followed) and waits for the response head. Throws when no head comes in
// time or the request fails before it.
QCoro::Task<ReplyPtr> requestHead(QString url, std::chrono::milliseconds headTimeout)
{
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ReplyPtr reply(networkManager().get(request));
    QElapsedTimer elapsed;
    elapsed.start();
    // The loop also ends on a finished reply, which covers failures before any head and a 3xx
    // answer that leads nowhere further.
    while (!reply->isFinished() && !hasFinalStatus(reply.get())) {
        const qint64 remaining = headTimeout.count() - elapsed.elapsed();
        if (remaining <= 0)
            throw std::runtime_error("等待响应超时");
        // Waits in slices of at most one second, because the status can become known without body
        // data to signal it; each slice ends in a fresh look at the loop condition. With a limit
        // of 2500 ms and a silent server the waits are about 1000, 1000 and 500 ms, then the next
        // pass throws.
        co_await qCoro(reply.get()).waitForReadyRead(int(std::min<qint64>(remaining, 1000)));
    }
    // Only a missing status counts as failure here. An HTTP error such as 404 has a status, so the
    // reply is handed over and the caller judges it.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw std::runtime_error(reply->errorString().toStdString());
    co_return reply;
}

// Writes the body into the target chunk by chunk; the callback gets (received, total, chunk size),
// total being -1 when the length is unknown.
QCoro::Task<void> writeBody(QNetworkReply* reply, QString target, std::chrono::milliseconds idle,
                            std::function<void(qint64, qint64, qint64)> onChunk)
{
    // The reply is borrowed: the caller must keep it alive until this task completes. On an
    // exception the part already written stays in the target, so cleaning up is left to the
    // caller.
    QFile file(target);
    if (!PrivateFiles::openNew(file))
        throw std::runtime_error(file.errorString().toStdString());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 total = length.isValid() ? length.toLongLong() : -1;
    qint64 received = 0;
    while (true) {
        // Buffered data is drained before isFinished() is looked at. A reply can finish with its
        // last bytes still unread, and testing in the other order would cut them off.
        if (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->readAll();
            if (file.write(chunk) != chunk.size())
                throw std::runtime_error(file.errorString().toStdString());
            received += chunk.size();
            if (onChunk)
                onChunk(received, total, chunk.size());
            continue;
        }
        if (reply->isFinished())
            break;
        // The limit applies to the silence between two chunks, not to the whole transfer, so a
        // slow download may take as long as it needs while data keeps coming. The result alone is
        // not enough for a time-out: data or the end of the reply may have arrived just as the
        // wait expired, hence the two further tests.
        const bool more = co_await qCoro(reply).waitForReadyRead(int(idle.count()));
        if (!more && reply->bytesAvailable() == 0 && !reply->isFinished())
            throw std::runtime_error("下载数据超时");
    }
    // A connection lost midway also finishes the reply and ends the loop; this test keeps a
    // truncated body from passing as complete.
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(reply->errorString().toStdString());
    // QFile buffers writes, so a full disk may show only here and not in write().
    if (!file.flush())
        throw std::runtime_error(file.errorString().toStdString());
    file.close();
}

}  // namespace

// Created on first use and not deleted, so its timers are not torn down during static destruction
// at exit.
GeodataService& GeodataService::instance()
{
    static auto* service = new GeodataService();
    return *service;
}

// Returns the service to its state before init(), with default sources and timings, so init() can
// run again. Files on disk and the stored timestamps stay as they are, and a download already
// suspended in a coroutine is not cancelled by this.
void GeodataService::reset()
{
    _firstTimer.reset();
    _intervalTimer.reset();
    _isInitialized = false;
    _isUpdating = false;
    _sources = {};
    _timings = {};
}

// coreHomeDir() creates the directory when it is missing, so asking for either path can touch the
// disk and the folder exists for the writes that follow.
QString GeodataService::mmdbPath() { return DesktopCoreService::coreHomeDir() + QStringLiteral("/geoip.metadb"); }
QString GeodataService::geoSitePath() { return DesktopCoreService::coreHomeDir() + QStringLiteral("/GeoSite.dat"); }

// The order here is release site, first CDN, second CDN; orderMirrors() rearranges it by region.
// The remote name is passed in because it can differ from the local one: geosite.dat is stored as
// GeoSite.dat.
QStringList GeodataService::sourceUrls(const QString& remoteName) const
{
    return {_sources.releaseSite + QStringLiteral("/MetaCubeX/meta-rules-dat/releases/download/latest/") + remoteName,
            _sources.firstCdn + QStringLiteral("/gh/MetaCubeX/meta-rules-dat@release/") + remoteName,
            _sources.secondCdn + QStringLiteral("/gh/MetaCubeX/meta-rules-dat@release/") + remoteName};
}

// Looks at the repeating timer only; false before init() has armed it and after reset().
bool GeodataService::isAutoUpdateActive() const { return _intervalTimer && _intervalTimer->isActive(); }

// --- seeding ---

void GeodataService::copyFromAssets(const QString& name, const QString& target)
{
    try {
        // The asset directory on disk wins; the copy compiled into the Qt resources under ":/" is
        // the fallback.
        const QString assetPath = QStringLiteral("assets/geodata/") + name;
        QString source = AssetBundle::root() + QLatin1Char('/') + assetPath;
        if (!QFileInfo::exists(source))
            source = QStringLiteral(":/") + assetPath;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Unable to load asset: " + assetPath).toStdString());
        const QByteArray bytes = in.readAll();
        QDir().mkpath(QFileInfo(target).absolutePath());
        PrivateFiles::writeFile(target, bytes);
    } catch (const std::exception& error) {
        // Logged here with the file name, then passed on: init() needs the exception to schedule a
        // repair download.
        glog(QStringLiteral("Copy %1 failed: %2").arg(name, errorText(error)));
        throw;
    }
}

// A cheap plausibility test, not a full parse: the file must reach the minimum size and carry the
// metadata marker near its end. Errors are logged and count as invalid, so callers need not handle
// exceptions.
bool GeodataService::validateMmdb(const QString& path)
{
    try {
        QFile file(path);
        if (!file.exists() || file.size() < kMinMmdbSize)
            return false;
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // The marker has to lie wholly within the last 256 bytes to be found. kMinMmdbSize must
        // therefore stay at 256 or more, or the offset could turn negative.
        file.seek(file.size() - 256);
        const QByteArray tail = file.read(256);
        if (tail.contains(mmdbMarker()))
            return true;
        glog(QStringLiteral("MMDB 文件缺少有效标记"));
    } catch (const std::exception& error) {
        glog(QStringLiteral("MMDB 验证异常: %1").arg(errorText(error)));
    }
    return false;
}

// Seeds both files, then starts the automatic updates. It contains no co_await, so the work is
// done before the call returns its task. A second call leaves at once and does not restart the
// timers.
QCoro::Task<> GeodataService::init()
{
    if (_isInitialized)
        co_return;
    // Set when the network has to mend what the assets could not; firstAction() then downloads
    // without asking needsUpdate().
    bool repair = false;
    try {
        glog(QStringLiteral("🌍 初始化 Geodata 服务..."));
        const QString mmdb = mmdbPath();
        if (QFile::exists(mmdb)) {
            glog(QStringLiteral("MMDB 已存在，验证完整性..."));
            if (validateMmdb(mmdb)) {
                glog(QStringLiteral("✅ MMDB 验证通过"));
            } else {
                glog(QStringLiteral("⚠️ MMDB 无效，尝试从 assets 恢复..."));
                // An invalid database is deleted before the copy, so a failed copy leaves no file
                // rather than a broken one that would look present.
                QFile::remove(mmdb);
                copyFromAssets(QStringLiteral("geoip.metadb"), mmdb);
                if (validateMmdb(mmdb)) {
                    glog(QStringLiteral("✅ MMDB 从 assets 恢复成功"));
                } else {
                    glog(QStringLiteral("⚠️ assets 恢复后仍无效，将通过网络更新"));
                    repair = true;
                }
            }
        } else {
            glog(QStringLiteral("MMDB 不存在，从 assets 复制..."));
            copyFromAssets(QStringLiteral("geoip.metadb"), mmdb);
            if (validateMmdb(mmdb)) {
                glog(QStringLiteral("✅ MMDB 复制并验证成功"));
            } else {
                glog(QStringLiteral("⚠️ 复制后 MMDB 验证失败，将通过网络更新"));
                repair = true;
            }
        }
        // GeoSite is tested for existence only; it has no marker to check. If the database copy
        // above threw, this part is skipped and the repair download fetches both files.
        const QString geoSite = geoSitePath();
        if (QFile::exists(geoSite)) {
            glog(QStringLiteral("GeoSite 已存在"));
        } else {
            glog(QStringLiteral("GeoSite 不存在，从 assets 复制..."));
            copyFromAssets(QStringLiteral("GeoSite.dat"), geoSite);
            glog(QStringLiteral("✅ GeoSite 复制成功"));
        }
        _isInitialized = true;
    } catch (const std::exception& error) {
        glog(QStringLiteral("初始化失败: %1").arg(errorText(error)));
        // A failed start still counts as initialized: recovery is left to the timers, not to
        // another init() call.
        _isInitialized = true;
        repair = true;
    }
    enableAutoUpdate(repair);
}

// --- automatic updates ---

void GeodataService::enableAutoUpdate(bool repair)
{
    _firstTimer = Clock::instance().createTimer();
    // The task returned by firstAction() is dropped on purpose here and in the interval handler: a
    // QCoro task starts running when called and goes on after its task object is gone. The repair
    // flag is captured by value, so the decision made in init() holds when the timer fires.
    connect(_firstTimer.get(), &ClockTimer::timeout, this, [this, repair] { firstAction(repair); });
    _firstTimer->start(_timings.firstCheck, true);

    if (_intervalTimer)
        _intervalTimer->stop();
    _intervalTimer = Clock::instance().createTimer();
    connect(_intervalTimer.get(), &ClockTimer::timeout, this, [this] { checkAndUpdate(); });
    _intervalTimer->start(_timings.interval, false);
    glog(QStringLiteral("✅ 后台自动更新已启用"));
}

QCoro::Task<> GeodataService::firstAction(bool repair)
{
    // Skips needsUpdate(), which could refuse because the last check was less than a day ago
    // although the file on disk is unusable.
    if (repair) {
        glog(QStringLiteral("🔄 检测到无效文件，立即触发静默更新"));
        co_await updateAll();
        co_return;
    }
    co_await checkAndUpdate();
}

// Undoes the timestamp that needsUpdate() wrote, so that the next interval tick is not turned away
// by the one-day limit after a failed download.
void GeodataService::clearCheckTime()
{
    try {
        Preferences::instance().remove(QString::fromLatin1(kLastCheckKey));
    } catch (const std::exception& error) {
        glog(QStringLiteral("清除检查时间失败: %1").arg(errorText(error)));
    }
}

QCoro::Task<> GeodataService::checkAndUpdate()
{
    try {
        glog(QStringLiteral("🔍 检查 Geodata 更新..."));
        if (!needsUpdate()) {
            glog(QStringLiteral("✓ Geodata 无需更新"));
            co_return;
        }
        glog(QStringLiteral("📥 开始后台静默更新 Geodata..."));
        if (co_await updateAll()) {
            glog(QStringLiteral("✅ Geodata 后台更新成功"));
        } else {
            glog(QStringLiteral("⚠️ Geodata 后台更新失败，12 小时后重试"));
            clearCheckTime();
        }
    } catch (const std::exception& error) {
        glog(QStringLiteral("❌ 后台更新检查失败: %1").arg(errorText(error)));
        clearCheckTime();
    }
}

// Not a pure query: passing the one-day limit records a new check time. Stored values that are not
// integers raise an exception that is caught below and answered with false.
bool GeodataService::needsUpdate()
{
    try {
        auto& preferences = Preferences::instance();
        const QString checkKey = QString::fromLatin1(kLastCheckKey);
        const QString updateKey = QString::fromLatin1(kLastUpdateKey);
        const qint64 now = Clock::instance().nowMs();
        if (preferences.contains(checkKey)) {
            const std::optional<qint64> lastCheck = preferences.getInt(checkKey);
            if (!lastCheck)
                throw std::runtime_error("geodata_last_check_time 不是整数");
            // Exactly 24 hours is enough for a new check. A clock set back gives a negative
            // difference and also counts as too early.
            if (now - *lastCheck < kDayMs) {
                glog(QStringLiteral("距离上次检查不足 1 天，跳过"));
                return false;
            }
        }
        // Written before the decision, so a check that finds nothing to do also starts a new day
        // of rest; only a failed update takes it back through clearCheckTime().
        preferences.setInt(checkKey, now);
        if (!preferences.contains(updateKey)) {
            glog(QStringLiteral("从未下载过 Geodata，需要更新"));
            return true;
        }
        const std::optional<qint64> lastUpdate = preferences.getInt(updateKey);
        if (!lastUpdate)
            throw std::runtime_error("geodata_last_update_time 不是整数");
        // Strictly more than seven days: a file set updated 604,800,000 ms ago is still fresh, one
        // millisecond later it is due.
        if (now - *lastUpdate > kWeekMs) {
            glog(QStringLiteral("上次更新: %1，已超过 7 天")
                     .arg(QDateTime::fromMSecsSinceEpoch(*lastUpdate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            return true;
        }
    } catch (const std::exception& error) {
        glog(QStringLiteral("检查更新状态失败: %1").arg(errorText(error)));
    }
    return false;
}

QCoro::Task<bool> GeodataService::updateAll()
{
    if (_isUpdating) {
        glog(QStringLiteral("已在更新中，跳过"));
        co_return false;
    }
    // No co_await stands between the test above and this assignment, so another coroutine on the
    // same thread cannot slip in. Every way out below has to clear the flag again, or later
    // updates would be refused.
    _isUpdating = true;
    bool ok = false;
    try {
        const bool ip = co_await updateGeoIp();
        // Runs even when the IP database failed, so one bad file does not hold back the other.
        const bool site = co_await updateGeoSite();
        ok = ip && site;
        // Stored only when both files succeeded; a half-finished update therefore does not count
        // as fresh for the next week.
        if (ok)
            Preferences::instance().setInt(QString::fromLatin1(kLastUpdateKey), Clock::instance().nowMs());
    } catch (...) {
        _isUpdating = false;
        throw;
    }
    _isUpdating = false;
    co_return ok;
}

// Returns the same URLs with the preferred hosts first; updateOne() and updateMmdb() stop at the
// first that works.
QStringList GeodataService::orderMirrors(const QStringList& urls) const
{
    const auto isCdn = [this](const QString& url) {
        // The slash is part of the prefix so that a host merely beginning with the same characters
        // does not match.
        return url.startsWith(_sources.firstCdn + QLatin1Char('/')) || url.startsWith(_sources.secondCdn + QLatin1Char('/'));
    };
    const auto isRelease = [this](const QString& url) { return url.startsWith(_sources.releaseSite + QLatin1Char('/')); };
    QStringList ordered;
    if (RegionDetector::instance().region() == UserRegion::china) {
        // Prepending reverses the CDN order: release, first CDN, second CDN becomes second CDN,
        // first CDN, release. Outside this region only the release URL is moved to the front, so
        // the list from sourceUrls() keeps its order.
        for (const QString& url : urls) {
            if (isCdn(url))
                ordered.prepend(url);
            else
                ordered.append(url);
        }
        glog(QStringLiteral("🇨🇳 中国地区，优先使用 jsDelivr 镜像"));
        return ordered;
    }
    for (const QString& url : urls) {
        if (isRelease(url))
            ordered.prepend(url);
        else
            ordered.append(url);
    }
    glog(QStringLiteral("🌍 海外地区，优先使用 GitHub 直链"));
    return ordered;
}

// Neither this nor updateGeoSite() looks at _isUpdating; updateAll() holds the flag around both.
QCoro::Task<bool> GeodataService::updateGeoIp() { co_return co_await updateOne(true); }
QCoro::Task<bool> GeodataService::updateGeoSite() { co_return co_await updateOne(false); }

// Tries each mirror until one file is downloaded, checked and swapped in. Errors end in a log line
// and false, so updateAll() can go on with the other file.
QCoro::Task<bool> GeodataService::updateOne(bool ipDatabase)
{
    const QString label = ipDatabase ? QStringLiteral("GeoIP") : QStringLiteral("GeoSite");
    try {
        glog(QStringLiteral("📥 开始下载 %1...").arg(label));
        const QString path = ipDatabase ? mmdbPath() : geoSitePath();
        // The temporary and backup files sit beside the target, which keeps the renames within one
        // directory.
        const QString tmp = path + QStringLiteral(".tmp");
        const QString bak = path + QStringLiteral(".bak");
        const QStringList urls =
            orderMirrors(sourceUrls(ipDatabase ? QStringLiteral("geoip.metadb") : QStringLiteral("geosite.dat")));
        for (const QString& url : urls) {
            try {
                glog(QStringLiteral("🔗 尝试: %1").arg(url));
                if (!co_await downloadFile(url, tmp))
                    continue;
                const qint64 size = QFileInfo(tmp).size();
                // Catches short answers delivered with status 200, such as an error page. For
                // GeoSite this is the only check of the content.
                if (size < (ipDatabase ? kMinMmdbSize : kMinGeoSiteSize)) {
                    glog(QStringLiteral("⚠️ 文件太小 (%1B)，跳过").arg(size));
                    removeIfExists(tmp);
                    continue;
                }
                if (ipDatabase && !validateMmdb(tmp)) {
                    glog(QStringLiteral("⚠️ 下载的 MMDB 文件无效，保留旧文件"));
                    removeIfExists(tmp);
                    continue;
                }
                try {
                    if (QFile::exists(path)) {
                        // QFile::rename() does not overwrite an existing file, so a leftover
                        // backup must go first, and the live file must be moved aside before the
                        // new one can take its name. The backup is deleted only once the new file
                        // is in place.
                        removeIfExists(bak);
                        if (!QFile::rename(path, bak))
                            throw std::runtime_error("无法备份旧文件");
                    }
                    if (!QFile::rename(tmp, path))
                        throw std::runtime_error("无法重命名下载文件");
                    removeIfExists(bak);
                } catch (const std::exception& error) {
                    // Both conditions matter: if moving the old file aside failed, it is still at
                    // its path and must not be touched; only when the path is empty is the backup
                    // put back.
                    if (QFile::exists(bak) && !QFile::exists(path))
                        QFile::rename(bak, path);
                    glog(QStringLiteral("❌ 文件替换失败: %1").arg(errorText(error)));
                    continue;
                }
                glog(QStringLiteral("✅ %1 更新成功 (%2 MB)").arg(label, megabytes(size)));
                co_return true;
            } catch (const std::exception& error) {
                glog(QStringLiteral("❌ 下载失败: %1").arg(errorText(error)));
                removeIfExists(tmp);
            }
        }
        glog(QStringLiteral("❌ 所有镜像都失败"));
    } catch (const std::exception& error) {
        glog(QStringLiteral("❌ 更新 %1 失败: %2").arg(label, errorText(error)));
    }
    co_return false;
}

// Fetches one URL into the target and turns exceptions into false, so the caller moves on to the
// next mirror. A status other than 200 gives false before the target is opened.
QCoro::Task<bool> GeodataService::downloadFile(QString url, QString target)
{
    try {
        const ReplyPtr reply = co_await requestHead(url, _timings.responseHead);
        if (statusOf(reply.get()) != 200)
            co_return false;
        co_await writeBody(reply.get(), target, _timings.bodyIdle, [](qint64 received, qint64 total, qint64 chunk) {
            // True when the latest chunk crossed a MiB boundary, which limits the log to about one
            // line per MiB. With 1,060,000 bytes received and a chunk of 16,384 the remainder is
            // 11,424, so a line is written; after the next equal chunk it is 27,808 and nothing is
            // logged. An unknown length (-1) gives no progress.
            if (total > 0 && received % kMiB < chunk)
                glog(QStringLiteral("下载进度: %1%").arg(received * 100 / total));
        });
        co_return true;
    } catch (const std::exception& error) {
        glog(QStringLiteral("下载异常: %1").arg(errorText(error)));
    }
    co_return false;
}

// Downloads only the IP database and reports progress as a fraction from 0 to 1. It returns false
// when another update is running or no mirror delivered a valid file.
QCoro::Task<bool> GeodataService::updateMmdb(std::function<void(double)> progress)
{
    if (_isUpdating) {
        glog(QStringLiteral("已在更新中，跳过"));
        co_return false;
    }
    _isUpdating = true;
    glog(QStringLiteral("开始从网络下载 MMDB..."));
    try {
        const QString path = mmdbPath();
        const QString tmp = path + QStringLiteral(".tmp");
        for (const QString& url : orderMirrors(sourceUrls(QStringLiteral("geoip.metadb")))) {
            try {
                glog(QStringLiteral("🔗 尝试: %1").arg(url));
                const ReplyPtr reply = co_await requestHead(url, _timings.responseHead);
                const int status = statusOf(reply.get());
                if (status != 200) {
                    glog(QStringLiteral("HTTP %1").arg(status));
                    continue;
                }
                // Capturing by reference works because progress is a coroutine parameter: it lives
                // in this frame, which stays suspended until writeBody() has finished. The
                // callback is not called when the server sends no length.
                co_await writeBody(reply.get(), tmp, _timings.bodyIdle, [&progress](qint64 received, qint64 total, qint64) {
                    if (total > 0 && progress)
                        progress(double(received) / double(total));
                });
                const qint64 size = QFileInfo(tmp).size();
                if (size < kMinMmdbSize) {
                    removeIfExists(tmp);
                    glog(QStringLiteral("文件太小，跳过"));
                    continue;
                }
                if (!validateMmdb(tmp)) {
                    removeIfExists(tmp);
                    glog(QStringLiteral("MMDB 文件无效，保留旧文件"));
                    continue;
                }
                // The rename needs a free name; the old file is removed only after the new one has
                // passed both checks.
                removeIfExists(path);
                if (!QFile::rename(tmp, path))
                    throw std::runtime_error("无法重命名下载文件");
                // needsUpdate() reads the same timestamp, so the automatic week is counted from
                // this download too.
                Preferences::instance().setInt(QString::fromLatin1(kLastUpdateKey), Clock::instance().nowMs());
                glog(QStringLiteral("✅ MMDB 更新成功 (%1 MB)").arg(megabytes(size)));
                // Cleared by hand because this return bypasses the reset at the end of the method.
                _isUpdating = false;
                co_return true;
            } catch (const std::exception& error) {
                glog(QStringLiteral("❌ 下载失败: %1").arg(errorText(error)));
                removeIfExists(tmp);
            }
        }
        glog(QStringLiteral("❌ 所有镜像都失败"));
    } catch (...) {
        _isUpdating = false;
        throw;
    }
    _isUpdating = false;
    co_return false;
}

// --- status for the about page ---

QString GeodataService::formatDate(const QDateTime& time) { return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

// Both results carry the same five keys, so the reader can use them without testing for presence;
// a missing file has "-" as display text and a null modified value.
QVariantMap GeodataService::fileStatus(const QString& path)
{
    const QFileInfo info(path);
    QVariantMap status;
    if (!info.exists()) {
        status[QStringLiteral("exists")] = false;
        status[QStringLiteral("size")] = 0;
        status[QStringLiteral("sizeDisplay")] = QStringLiteral("-");
        status[QStringLiteral("modified")] = QVariant();
        status[QStringLiteral("modifiedDisplay")] = QStringLiteral("-");
        return status;
    }
    status[QStringLiteral("exists")] = true;
    status[QStringLiteral("size")] = info.size();
    status[QStringLiteral("sizeDisplay")] = megabytes(info.size()) + QStringLiteral(" MB");
    status[QStringLiteral("modified")] = info.lastModified();
    status[QStringLiteral("modifiedDisplay")] = formatDate(info.lastModified());
    return status;
}

// Without a stored update time the two lastUpdate keys are absent, not empty.
QCoro::Task<QVariantMap> GeodataService::fileInfo()
{
    QVariantMap info;
    try {
        info[QStringLiteral("mmdb")] = fileStatus(mmdbPath());
        info[QStringLiteral("geosite")] = fileStatus(geoSitePath());
        if (const std::optional<qint64> last = Preferences::instance().getInt(QString::fromLatin1(kLastUpdateKey))) {
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(*last).toLocalTime();
            info[QStringLiteral("lastUpdate")] = time;
            info[QStringLiteral("lastUpdateDisplay")] = formatDate(time);
        }
    } catch (const std::exception& error) {
        glog(QStringLiteral("获取文件信息失败: %1").arg(errorText(error)));
        const QVariantMap missing{{QStringLiteral("exists"), false}};
        // Replaces whatever was gathered before the error, so the result is not half filled. These
        // maps hold only "exists", unlike those from fileStatus().
        info = QVariantMap{{QStringLiteral("mmdb"), missing}, {QStringLiteral("geosite"), missing}};
    }
    co_return info;
}

}  // namespace app
