// Choice of the panel API endpoint: cache, latency test, rotation, and the panel-change check.

#include "config/app_config_service.h"

#include "config/config_http_request.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QElapsedTimer>

#include <exception>
#include <vector>

namespace app {
namespace {

// Equals 86,400,000 ms. The age is compared with a strict greater-than, so a choice of exactly
// that age is still used.
constexpr qint64 kCacheLifetimeMs = 24LL * 60 * 60 * 1000;

// The URL and its time form one cache entry: saveSelectedApiUrl() writes both and
// loadCachedApiUrl() needs both.
const QString kSelectedApiUrlKey = QStringLiteral("selected_api_url");
const QString kSelectedApiTimeKey = QStringLiteral("selected_api_time");
// Kept apart from the cached choice, because it records the configured primary URL and not the
// endpoint that happened to be fastest. Under a renamed key the old value would no longer be
// found, and one panel change would pass unnoticed.
const QString kLastPanelUrlKey = QStringLiteral("last_panel_url");

void log(const QString& message)
{
    logLine(u"AppConfigService", message);
}

// The first configured URL, else a placeholder on a reserved example domain.
QString primaryUrlOf(const AppConfig& config)
{
    if (!config.apiSettings.urls.isEmpty())
        return config.apiSettings.urls.first();
    return QStringLiteral("https://example.com");
}

}  // namespace

// A selection wins without being compared with the configured list, so whoever replaces the
// configuration must also settle the selection.
QString AppConfigService::currentApiUrl() const
{
    if (_selectedApiUrl)
        return *_selectedApiUrl;
    return primaryUrlOf(current());
}

QStringList AppConfigService::apiUrls() const
{
    return current().apiSettings.urls;
}

bool AppConfigService::hasMultipleApiUrls() const
{
    return apiUrls().size() > 1;
}

QCoro::Task<> AppConfigService::selectApiEndpoint(bool allowFailover)
{
    // A copy, because the configuration can be replaced while the tests are awaited, and the
    // indexes below must keep matching the URLs tested.
    const QStringList urls = apiUrls();
    if (urls.isEmpty()) {
        log(QStringLiteral("No API URLs configured"));
        co_return;
    }
    if (urls.size() == 1) {
        // With no alternative there is nothing to measure, so no request is sent and the cache is
        // not written.
        _selectedApiUrl = urls.first();
        log(QStringLiteral("Only one API URL, using: ") + urls.first());
        co_return;
    }

    log(QStringLiteral("Testing %1 API endpoints...").arg(urls.size()));
    // The tests start at once and run side by side; the results are taken when all are done.
    std::vector<QCoro::Task<std::optional<int>>> tests;
    tests.reserve(static_cast<size_t>(urls.size()));
    // A QCoro task starts running when it is called, so every request is under way before the
    // first await. With three dead endpoints and the default 5000 ms bound, the wait is about 5
    // seconds rather than 15.
    for (const QString& url : urls)
        tests.push_back(measureLatency(url));
    std::vector<std::optional<int>> latencies;
    // Awaited in list order, not in order of completion, so latencies[i] belongs to urls[i].
    // Failed tests must keep their empty slot for this to hold.
    for (auto& test : tests)
        latencies.push_back(co_await std::move(test));

    std::optional<QString> best;
    int bestMs = 0;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const std::optional<int>& ms = latencies[static_cast<size_t>(i)];
        log(QStringLiteral("%1 latency: %2ms").arg(urls[i], ms ? QString::number(*ms) : QStringLiteral("failed")));
        // The strict comparison lets the earlier URL win a tie. For 120, failed, 80, 80 the third
        // URL is chosen.
        if (ms && (!best || *ms < bestMs)) {
            best = urls[i];
            bestMs = *ms;
        }
    }

    if (best) {
        // Set before the write is awaited, so other requests use the new endpoint even while
        // storage is slow.
        _selectedApiUrl = *best;
        co_await saveSelectedApiUrl(*best);
        log(QStringLiteral("✅ Selected optimal API: %1 (%2ms)").arg(*best).arg(bestMs));
        co_return;
    }

    log(QStringLiteral("⚠️ All API tests failed!"));
    // On this path the choice is left to the reload. Passing false closes the path, so a selection
    // made that way cannot start another reload.
    if (allowFailover) {
        log(QStringLiteral("🔄 Triggering failover: force refresh OSS..."));
        co_await failoverRefresh();
        co_return;
    }
    _selectedApiUrl = urls.first();
    // Saved just like a measured choice; the cache does not tell the two apart.
    co_await saveSelectedApiUrl(urls.first());
    log(QStringLiteral("Using first URL as fallback: ") + urls.first());
}

QCoro::Task<std::optional<int>> AppConfigService::measureLatency(QString url)
{
    try {
        QElapsedTimer stopwatch;
        stopwatch.start();
        const ConfigHttpReply reply = co_await ConfigHttpReply::send("HEAD", url, _timing.latencyTimeout);
        const qint64 elapsed = stopwatch.elapsed();
        // Any status below 500 counts as reachable, so a 404 or 405 to the HEAD request still
        // yields a latency. Only the server's own errors rule the endpoint out.
        if (reply.status >= 500)
            co_return std::nullopt;
        co_return static_cast<int>(elapsed);
    } catch (const std::exception& error) {
        log(QStringLiteral("Latency test failed for %1: %2").arg(url, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AppConfigService::loadCachedApiUrl()
{
    try {
        const std::optional<QString> url = co_await secureRead(kSelectedApiUrlKey);
        const std::optional<QString> time = co_await secureRead(kSelectedApiTimeKey);
        // Half an entry is no entry: without the time the age cannot be judged.
        if (!url || !time)
            co_return std::nullopt;
        bool ok = false;
        const qint64 savedAt = time->toLongLong(&ok);
        if (!ok)
            co_return std::nullopt;
        // Both times are in milliseconds. A choice saved 25 hours ago has an age of 90,000,000,
        // which exceeds the limit and leads to a new test.
        const qint64 age = Clock::instance().nowMs() - savedAt;
        if (age > kCacheLifetimeMs) {
            log(QStringLiteral("Cached API expired, will re-test"));
            co_return std::nullopt;
        }
        // Checked against the configuration in force, so this is meaningful only once the
        // configuration has been loaded.
        if (apiUrls().contains(*url))
            co_return url;
        log(QStringLiteral("Cached API not in current config, will re-test"));
        co_return std::nullopt;
    } catch (const std::exception& error) {
        log(QStringLiteral("Error loading cached API: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

// Storage errors are logged and swallowed: the selection in memory stays valid and only the next
// start loses the cached choice. The URL is taken by value so that it outlives a caller that does
// not await the write.
QCoro::Task<> AppConfigService::saveSelectedApiUrl(QString url)
{
    try {
        co_await secureWrite(kSelectedApiUrlKey, url);
        co_await secureWrite(kSelectedApiTimeKey, QString::number(Clock::instance().nowMs()));
    } catch (const std::exception& error) {
        log(QStringLiteral("Error saving cached API: ") + QString::fromUtf8(error.what()));
    }
}

bool AppConfigService::panelCheckApplies() const
{
    switch (_configOrigin) {
    case ConfigLoadOrigin::remote:
        return true;
    case ConfigLoadOrigin::asset:
        // The asset speaks for the panel only while no remote source has ever answered: after one has,
        // an asset reached through an outage is older news.
        return !_remoteEverAnswered;
    case ConfigLoadOrigin::builtinDefault:
        // The built-in URLs say nothing about the user's panel. Comparing them with the stored one
        // could sign the user out merely because no configuration was reachable.
        return false;
    }
    return false;
}

QCoro::Task<> AppConfigService::checkPanelUrlChange()
{
    if (!_loadedConfig)
        co_return;
    if (!panelCheckApplies()) {
        log(QStringLiteral("ℹ️ Panel URL check skipped (config not from a remote source)"));
        co_return;
    }
    // A copy, so that the primary URL and the list compared after the await come from the same
    // configuration even if a reload happens meanwhile.
    const AppConfig checked = *_loadedConfig;
    const QString currentUrl = primaryUrlOf(checked);
    // Absent on the first run, when nothing is cleared and the current URL is just recorded.
    const std::optional<QString> last = co_await secureRead(kLastPanelUrlKey);
    // A reordered list, or a primary that moved within the list, is the same panel.
    if (last && *last != currentUrl && !checked.apiSettings.urls.contains(*last)) {
        log(QStringLiteral("⚠️ Panel URL changed: %1 → %2").arg(*last, currentUrl));
        log(QStringLiteral("🔄 Clearing login credentials..."));
        co_await clearCredentials();
        log(QStringLiteral("✅ Login credentials cleared"));
    }
    // Written after the clearing, so if that throws, the old URL remains and the next check
    // detects the change again. It is also written when only the order changed: with A stored and
    // the list B, A, nothing is cleared and B is recorded.
    co_await secureWrite(kLastPanelUrlKey, currentUrl);
}

QCoro::Task<> AppConfigService::clearCredentials()
{
    // A registered clearer replaces the direct deletion below entirely.
    if (_credentialsClearer) {
        co_await _credentialsClearer();
        co_return;
    }
    // No token store is wired yet (it starts after the configuration): remove what it would load.
    co_await secureDelete(QStringLiteral("secure_auth_data"));
    co_await secureDelete(QStringLiteral("secure_sspanel_session_cookie"));
    Preferences& preferences = Preferences::instance();
    preferences.remove(QStringLiteral("user_id"));
    preferences.remove(QStringLiteral("auth_data"));
    preferences.remove(QStringLiteral("sspanel_session_cookie"));
}

// Keeps no count of attempts, and the rotation wraps around, so a caller that retries until
// success must set its own limit.
std::optional<QString> AppConfigService::switchToNextApiEndpoint(std::optional<QString> failedUrl)
{
    const QStringList urls = apiUrls();
    if (urls.size() <= 1)
        return std::nullopt;
    const QString currentUrl = currentApiUrl();
    // If two requests fail on A, the first moves the selection to B. The second still reports A,
    // which no longer matches, and is given B instead of pushing the selection on to C.
    if (failedUrl && *failedUrl != currentUrl) {
        // Another request has already moved on from the failed URL: retry with the current one rather
        // than rotating again (which could lead back to the failed one).
        log(QStringLiteral("↪️ API 端点已切换为 %1，直接重试").arg(currentUrl));
        return currentUrl;
    }
    const qsizetype index = urls.indexOf(currentUrl);
    // The remainder wraps the end to the start: in A, B, C with C current, (2 + 1) % 3 gives A. A
    // current URL that is not in the list has index -1 and leads to the first entry.
    const QString next = urls[(index + 1) % urls.size()];
    // Possible when the list repeats a URL, as in A, A; retrying the same address would gain
    // nothing.
    if (next == currentUrl)
        return std::nullopt;
    _selectedApiUrl = next;
    log(QStringLiteral("🔄 API 端点切换: %1 → %2").arg(currentUrl, next));
    saveSelectedApiUrl(next);  // not awaited: the choice is in force at once, the cache follows
    return next;
}

}  // namespace app
