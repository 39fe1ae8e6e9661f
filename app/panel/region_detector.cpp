/*
 * Finds the network region by timing requests to two groups of sites and keeps the answer in
 * memory and in the preference store. init publishes a stored region first, so listeners need not
 * wait, and then starts detect, which probes only when the region is unknown or its stored time is
 * too old. A group stops at its first reachable site, decide compares the two group results, and
 * setRegion and saveCache announce and store the outcome. The plain _detecting flag prevents
 * overlapping detections, so calls are expected on one thread.
 */
#include "panel/region_detector.h"

#include "log/log.h"
#include "panel/http_client.h"
#include "panel/network_exceptions.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QElapsedTimer>

namespace app {

namespace {

const QString kRegionKey = QStringLiteral("detected_user_region");
const QString kRegionTimeKey = QStringLiteral("detected_user_region_time");
// 86,400,000 ms, in the unit of Clock::nowMs.
constexpr qint64 kCacheLifetimeMs = 24LL * 60 * 60 * 1000;

void rlog(const QString& message)
{
    logLine(u"RegionDetector", message);
}

}  // namespace

QString userRegionText(UserRegion region)
{
    switch (region) {
    case UserRegion::china: return QStringLiteral("UserRegion.china");
    case UserRegion::overseas: return QStringLiteral("UserRegion.overseas");
    case UserRegion::unknown: return QStringLiteral("UserRegion.unknown");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is not handled.
    return QStringLiteral("UserRegion.unknown");
}

QString _TestResult::toString() const
{
    return QStringLiteral("_TestResult(success: %1, latencyMs: %2ms)")
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(latencyMs);
}

RegionDetector::RegionDetector()
    : _domesticUrls{QStringLiteral("https://www.baidu.com/"), QStringLiteral("https://www.qq.com/")},
      _overseasUrls{QStringLiteral("https://www.google.com/generate_204"),
                    QStringLiteral("https://www.cloudflare.com/cdn-cgi/trace"),
                    QStringLiteral("https://www.gstatic.com/generate_204")}
{
}

RegionDetector& RegionDetector::instance()
{
    // Created on first use and never deleted, so the detector stays usable while other static
    // objects are destroyed at exit.
    static RegionDetector* detector = new RegionDetector();
    return *detector;
}

// Takes effect for later detections: probeSet holds its own copy of the list, so a probe set
// already running finishes with the old sites.
void RegionDetector::setProbeUrls(QStringList domestic, QStringList overseas)
{
    _domesticUrls = std::move(domestic);
    _overseasUrls = std::move(overseas);
}

// Writes the field directly, so no regionChanged is emitted; the stored region and time stay in
// the preferences.
void RegionDetector::reset()
{
    _region = UserRegion::unknown;
    _detecting = false;
}

void RegionDetector::setRegion(UserRegion region)
{
    const bool changed = region != _region;
    // Written before the signal, so a slot that calls region() already sees the new value. Setting
    // the same region again emits nothing.
    _region = region;
    if (changed)
        emit regionChanged(region);
}

void RegionDetector::init()
{
    rlog(QStringLiteral("🌍 初始化地区检测服务..."));
    // The age is not looked at here: even an expired region serves until detect replaces it.
    if (const auto cached = loadCache()) {
        setRegion(*cached);
        rlog(QStringLiteral("📦 从缓存加载: %1").arg(userRegionText(*cached)));
    }
    // A QCoro task starts at once and runs to its first suspension; dropping the returned task
    // does not stop it.
    detect();  // runs in the background; nobody waits for it
}

std::optional<UserRegion> RegionDetector::loadCache()
{
    try {
        const auto stored = Preferences::instance().getString(kRegionKey);
        if (stored == QStringLiteral("china"))
            return UserRegion::china;
        if (stored == QStringLiteral("overseas"))
            return UserRegion::overseas;
    } catch (const std::exception& error) {
        rlog(QStringLiteral("加载缓存失败: %1").arg(exceptionText(error)));
    }
    return std::nullopt;
}

void RegionDetector::saveCache(UserRegion region)
{
    // An unknown region is not written, so an earlier answer stays and loadCache needs to know
    // only two texts.
    if (region == UserRegion::unknown)
        return;
    try {
        auto& preferences = Preferences::instance();
        preferences.setString(kRegionKey, region == UserRegion::china ? QStringLiteral("china")
                                                                        : QStringLiteral("overseas"));
        preferences.setInt(kRegionTimeKey, Clock::instance().nowMs());
    } catch (const std::exception& error) {
        rlog(QStringLiteral("保存缓存失败: %1").arg(exceptionText(error)));
    }
}

bool RegionDetector::isCacheExpired() const
{
    std::optional<qint64> stored;
    try {
        stored = Preferences::instance().getInt(kRegionTimeKey);
    } catch (const std::exception&) {
        return true;
    }
    if (!stored)
        return true;
    // An age of exactly 86,400,000 ms is still fresh, one more is expired. A missing or unreadable
    // time has already counted as expired above, so doubt leads to a new detection.
    return Clock::instance().nowMs() - *stored > kCacheLifetimeMs;
}

UserRegion RegionDetector::decide(const _TestResult& domestic, const _TestResult& overseas, UserRegion current)
{
    if (domestic.success && !overseas.success)
        return UserRegion::china;
    if (!domestic.success && overseas.success)
        return UserRegion::overseas;
    if (!domestic.success && !overseas.success) {
        // With no site reachable the timings say nothing, so the known region stays; china is the
        // default when there is none.
        const UserRegion kept = current == UserRegion::unknown ? UserRegion::china : current;
        rlog(QStringLiteral("⚠️ 双边都不可达，使用: %1").arg(userRegionText(kept)));
        return kept;
    }
    rlog(QStringLiteral("双边可达，中国: %1ms, 海外: %2ms").arg(domestic.latencyMs).arg(overseas.latencyMs));
    // A tie goes to overseas: 79 ms against 80 ms gives china, 80 against 80 gives overseas.
    return domestic.latencyMs < overseas.latencyMs ? UserRegion::china : UserRegion::overseas;
}

QCoro::Task<UserRegion> RegionDetector::detect()
{
    // A second caller does not wait for the running detection; it gets the region known so far,
    // which may be unknown.
    if (_detecting) {
        rlog(QStringLiteral("检测进行中，跳过"));
        co_return _region;
    }
    // Both conditions are needed: after reset the stored time may still be fresh while the region
    // in memory is unknown, and then a detection must run.
    if (_region != UserRegion::unknown && !isCacheExpired()) {
        rlog(QStringLiteral("缓存未过期，使用缓存: %1").arg(userRegionText(_region)));
        co_return _region;
    }
    // Set before the first co_await, so another call made while this one is suspended finds the
    // flag raised.
    _detecting = true;
    rlog(QStringLiteral("🔍 开始检测用户地区..."));
    try {
        // Both sets start at once; the probes inside a set run one after another.
        auto domesticTask = probeDomestic();
        auto overseasTask = probeOverseas();
        // Awaiting the domestic result first does not hold back the other set, which is already
        // running; the total wait is about that of the slower set.
        const _TestResult domestic = co_await std::move(domesticTask);
        const _TestResult overseas = co_await std::move(overseasTask);
        rlog(QStringLiteral("中国网站测试: %1").arg(domestic.toString()));
        rlog(QStringLiteral("海外网站测试: %1").arg(overseas.toString()));
        const UserRegion region = decide(domestic, overseas, _region);
        setRegion(region);
        saveCache(region);
        rlog(QStringLiteral("✅ 地区检测完成: %1").arg(userRegionText(region)));
    } catch (const std::exception& error) {
        rlog(QStringLiteral("❌ 检测失败: %1").arg(exceptionText(error)));
    }
    // Handled exceptions arrive here too. Were the flag left set, every later detect would be
    // skipped. The field is returned because after a failure the earlier region still stands.
    _detecting = false;
    co_return _region;
}

QCoro::Task<_TestResult> RegionDetector::probeDomestic()
{
    return probeSet(_domesticUrls);
}

QCoro::Task<_TestResult> RegionDetector::probeOverseas()
{
    return probeSet(_overseasUrls);
}

// Gives the first success with the latency of that site alone: a first site that times out and a
// second that answers in 120 ms give 120. With the 3 s limit, three dead sites take about 9 s. The
// list is taken by value so that it lives across the suspensions.
QCoro::Task<_TestResult> RegionDetector::probeSet(QStringList urls)
{
    for (const QString& url : urls) {
        const _TestResult result = co_await probe(url);
        if (result.success)
            co_return result;
    }
    // Reached when every site failed or the list is empty.
    co_return _TestResult{false, 9999};
}

QCoro::Task<_TestResult> RegionDetector::probe(QString url)
{
    HttpClientOptions options;
    options.totalTimeout = _probeTimeout;
    const HttpClient client(options);
    QElapsedTimer watch;
    watch.start();
    try {
        const HttpResponse response = co_await client.send(QStringLiteral("GET"), url, {}, {});
        const int elapsed = int(watch.elapsed());
        // A redirect also proves the site reachable: 302 is a success, 404 is not, though its
        // measured time is kept.
        const bool success = response.statusCode >= 200 && response.statusCode <= 399;
        rlog(QStringLiteral("测试 %1: %2 %3ms").arg(url, success ? QStringLiteral("✓") : QStringLiteral("✗")).arg(elapsed));
        co_return _TestResult{success, elapsed};
    } catch (const std::exception& error) {
        rlog(QStringLiteral("测试 %1 失败: %2").arg(url, exceptionText(error)));
        co_return _TestResult{false, 9999};
    }
}

}  // namespace app
