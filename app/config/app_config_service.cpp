/*
 * Holds the configuration in force and decides which loaded document may replace it. init loads
 * once, picks an API address and then starts a background refresh; refreshConfig and
 * failoverRefresh load again on request. Loads are coroutines that can overlap, so each takes a
 * number before it waits and takeLoad refuses an answer older than one already accepted. A
 * fingerprint of the written form tells the background refresh whether anything changed, and the
 * keep rules carry sections already loaded into a new document.
 */
#include "config/app_config_service.h"

#include "config/panel_type.h"
#include "config/secure_storage.h"
#include "log/log.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>

namespace app {
namespace {

// Counts the resets of the one service: a silent refresh started before one drops its answer.
quint64 resetEpoch = 0;

void log(const QString& message)
{
    logLine(u"AppConfigService", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString bracketed(const QStringList& items)
{
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// A panel on this machine named by the environment (PENDRIX_PANEL_URL, and PENDRIX_PANEL_TYPE in the
// configuration's own spelling) takes the place of the configured panel: how the client runs against a
// development or demo panel. Nothing changes without it.
void applyLocalPanel(AppConfig& config)
{
    // A blank value counts as unset, and the panel type is not looked at without a URL.
    const QString url = qEnvironmentVariable("PENDRIX_PANEL_URL").trimmed();
    if (url.isEmpty())
        return;
    config.apiSettings.urls = QStringList{url};
    const QString type = qEnvironmentVariable("PENDRIX_PANEL_TYPE").trimmed();
    if (!type.isEmpty())
        config.panelType = panelTypeFromConfigValue(Json(type.toStdString()));
    // Only scheme, host and port go to the log, so a path or user details in the URL stay out of
    // it. QUrl gives -1 when no port is named.
    const QUrl parsed(url);
    const QString port = parsed.port() > 0 ? QStringLiteral(":%1").arg(parsed.port()) : QString();
    log(QStringLiteral("使用环境变量指定的面板: %1://%2%3 (%4)")
            .arg(parsed.scheme(), parsed.host(), port, toString(config.panelType)));
}

}  // namespace

// Created on first use and not deleted, so the service is still there while other static objects
// are destroyed at exit.
AppConfigService& AppConfigService::instance()
{
    static AppConfigService* service = new AppConfigService();
    return *service;
}

void AppConfigService::reset()
{
    _loadedConfig.reset();
    _rawConfigJson.reset();
    _initialized = false;
    _quickLinks.clear();
    _selectedApiUrl.reset();
    _configHash.clear();
    _failedSectionNames.clear();
    _failedSectionCount = 0;
    _themeChangedCallback = nullptr;
    _credentialsClearer = nullptr;
    _timing = {};
    _configOrigin = ConfigLoadOrigin::builtinDefault;
    _remoteEverAnswered = false;
    _silentRefreshStarted = false;
    _initRunning = false;
    // A silent refresh remembers the count it started with: begun at 3 and finding 4 after its
    // wait, it drops its answer.
    ++resetEpoch;
}

AppConfig AppConfigService::config() const
{
    return current();
}

// The reference points into _loadedConfig and is stale once another configuration is assigned.
// Code that suspends should copy what it needs first; config() returns a copy.
const AppConfig& AppConfigService::current() const
{
    if (_loadedConfig)
        return *_loadedConfig;
    log(QStringLiteral("Config not initialized, returning defaults."));
    return AppConfig::builtinDefault();
}

// Orders answers by when their loads started, not by when they arrive. If load 5 has been taken,
// load 4 arriving later is refused; an equal number is accepted.
bool AppConfigService::takeLoad(quint64 load)
{
    if (load < _newestLoadTaken) {
        log(QStringLiteral("ℹ️ A newer config is already in force, this answer is dropped"));
        return false;
    }
    _newestLoadTaken = load;
    return true;
}

void AppConfigService::useConfig(AppConfig config)
{
    // Taking a new number at once makes loads that are still running older than this
    // configuration, so their answers cannot overwrite it.
    _newestLoadTaken = startLoad();
    _loadedConfig = std::move(config);
    // The selected address came from the previous URL list.
    _selectedApiUrl.reset();
}

void AppConfigService::replaceSections(AppConfigReplacement replacement)
{
    // Does nothing before a configuration is loaded, so the built-in default is not altered. The
    // fingerprint is left as it is.
    if (_loadedConfig)
        _loadedConfig = _loadedConfig->copyWith(std::move(replacement));
}

// The four overloads pick the section by argument type and leave the others unset, which copyWith
// reads as "keep".
AppConfigReplacement AppConfigService::replacing(ThemeConfig theme)
{
    AppConfigReplacement replacement;
    replacement.theme = std::move(theme);
    return replacement;
}

AppConfigReplacement AppConfigService::replacing(UpdateInfo updateInfo)
{
    AppConfigReplacement replacement;
    replacement.updateInfo = std::move(updateInfo);
    return replacement;
}

AppConfigReplacement AppConfigService::replacing(SSPanelConfig sspanelMetronConfig)
{
    AppConfigReplacement replacement;
    replacement.sspanelMetronConfig = std::move(sspanelMetronConfig);
    return replacement;
}

AppConfigReplacement AppConfigService::replacing(CampusNetworkConfig campusNetwork)
{
    AppConfigReplacement replacement;
    replacement.campusNetwork = std::move(campusNetwork);
    return replacement;
}

QString AppConfigService::fingerprint(const QString& jsonText)
{
    if (jsonText.isEmpty())
        return QString();
    // Gives 64 lowercase hexadecimal digits; an empty text has an empty fingerprint instead of the
    // hash of nothing.
    return QString::fromLatin1(QCryptographicHash::hash(jsonText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString AppConfigService::fingerprintOf(const AppConfig& config)
{
    // The replace handler substitutes invalid UTF-8, where the default handler would throw and
    // fail the load.
    const std::string text = config.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    return fingerprint(QString::fromStdString(text));
}

void AppConfigService::notifyThemeChanged()
{
    if (!_themeChangedCallback)
        return;
    _themeChangedCallback();
    log(QStringLiteral("🎨 Theme change notified"));
}

QCoro::Task<AppConfigService::LoadedConfig> AppConfigService::loadConfig()
{
    // Shared with the recorder, which is moved away into the load. It starts as the built-in
    // default and keeps that value when no origin is reported.
    auto origin = std::make_shared<ConfigLoadOrigin>(ConfigLoadOrigin::builtinDefault);
    ConfigLoadRecorder recorder;
    // The raw document and the failed sections are recorded while the load runs, before the caller
    // decides whether to take the result.
    recorder.rawConfigJson = [this](const Json& raw) { _rawConfigJson = raw; };
    recorder.failedSections = [this](const QStringList& names, int count) {
        _failedSectionNames = names;
        _failedSectionCount = count;
    };
    recorder.origin = [origin](ConfigLoadOrigin where) { *origin = where; };
    AppConfig loaded = co_await Config::loadConfig(std::move(recorder));
    // Applied here so that init, both refreshes and the failover all see the local panel.
    applyLocalPanel(loaded);
    // Stays set until reset, even when later loads come from elsewhere.
    if (*origin == ConfigLoadOrigin::remote)
        _remoteEverAnswered = true;
    co_return LoadedConfig{std::move(loaded), *origin};
}

QCoro::Task<> AppConfigService::init()
{
    // Two flags are needed: _initRunning stops a second call while the first is suspended,
    // _initialized stops one after it has finished.
    if (_initialized || _initRunning) {
        log(QStringLiteral("Already initialized, skipping..."));
        co_return;
    }
    _initRunning = true;
    try {
        log(QStringLiteral("🔐 Loading config from encrypted local file..."));
        // Numbered before the wait, so that the number reflects when the load began.
        const quint64 load = startLoad();
        LoadedConfig loaded = co_await loadConfig();
        takeLoad(load);
        // Must come before the next line, which moves the configuration away.
        _configHash = fingerprintOf(loaded.config);
        _loadedConfig = std::move(loaded.config);
        _configOrigin = loaded.origin;
        log(QStringLiteral("✅ Config loaded from local encrypted file"));
        co_await checkPanelUrlChange();
        // A cached address is used as it is; endpoint selection runs only without one.
        const std::optional<QString> cached = co_await loadCachedApiUrl();
        if (!cached) {
            co_await selectApiEndpoint(true);
        } else {
            _selectedApiUrl = *cached;
            log(QStringLiteral("✅ Using cached API: ") + *cached);
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to load config: ") + errorText(error));
        log(QStringLiteral("Using default config..."));
        // An exception from any step above ends here, including one from endpoint selection after
        // a good load, and the default then replaces what was loaded.
        _loadedConfig = AppConfig::builtinDefault();
        _configOrigin = ConfigLoadOrigin::builtinDefault;
    }
    // Set after a failure too, so a further init call does nothing until reset.
    _initialized = true;
    _initRunning = false;

    startSilentRefresh();
    initSSPanelConfig();
    initThemeConfig();
    initUpdateInfo();
    initCampusNetwork();
    initQuickLinks();
}

void AppConfigService::startSilentRefresh()
{
    if (_silentRefreshStarted)
        return;
    _silentRefreshStarted = true;
    log(QStringLiteral("🔍 Starting silent refresh from OSS..."));
    // A task of its own on a later turn of the event loop, after init has returned; not awaited.
    QTimer::singleShot(0, [this, epoch = resetEpoch] {
        // A reset between scheduling and this turn of the event loop cancels the start.
        if (epoch == resetEpoch)
            silentRefresh();
    });
}

QCoro::Task<> AppConfigService::silentRefresh()
{
    try {
        log(QStringLiteral("🌐 Fetching config from OSS..."));
        // Both values must be taken before the wait: the epoch detects a reset, the load number
        // detects a newer answer.
        const quint64 epoch = resetEpoch;
        const quint64 load = startLoad();
        LoadedConfig loaded = co_await loadConfig();
        if (epoch != resetEpoch)
            co_return;  // the service was reset meanwhile: this answer belongs to the state before
        AppConfig& fresh = loaded.config;
        // Computed before the keep rules run, so sections carried over from the configuration in
        // force do not count as a change.
        const QString newHash = fingerprintOf(fresh);
        log(QStringLiteral("🌐 OSS config: panelType=%1, apiUrls=%2")
                .arg(toString(fresh.panelType), bracketed(fresh.apiSettings.urls)));
        log(QStringLiteral("🌐 New hash: ") + newHash);
        log(QStringLiteral("📦 Current hash: ") + _configHash);
        // Checked before takeLoad, so an unchanged answer leaves the newest accepted number alone.
        if (newHash == _configHash) {
            log(QStringLiteral("ℹ️ Config unchanged (hash match), skip update"));
            co_return;
        }
        if (!takeLoad(load))
            co_return;
        log(QStringLiteral("🔄 Hash changed! Updating config (in-memory)..."));
        _loadedConfig = applyKeepRules(std::move(fresh), false);
        _configOrigin = loaded.origin;
        _configHash = newHash;
        log(QStringLiteral("✅ Config updated from OSS (in-memory)!"));
        co_await checkPanelUrlChange();
        co_await selectApiEndpoint(true);
    } catch (const std::exception& error) {
        // A failed load leaves the configuration in force. A failure after the swap leaves the new
        // one in place.
        log(QStringLiteral("❌ Silent refresh failed: ") + errorText(error));
    }
}

QCoro::Task<bool> AppConfigService::refreshConfig()
{
    bool read = false;
    try {
        const quint64 load = startLoad();
        LoadedConfig loaded = co_await loadConfig();
        // Read means: from a configured remote source, or from the local file when none is configured.
        read = loaded.origin == ConfigLoadOrigin::remote
               || (loaded.origin == ConfigLoadOrigin::asset && Config::sourceItems(Config::builtinSourceUrls()).isEmpty());
        // The result says whether the document could be read, not whether it was adopted, so a
        // refused answer still returns read.
        if (!takeLoad(load))
            co_return read;
        AppConfig merged = applyKeepRules(std::move(loaded.config), true);
        _configHash = fingerprintOf(merged);
        _loadedConfig = std::move(merged);
        _configOrigin = loaded.origin;
        log(QStringLiteral("Config refreshed (in-memory)"));
        // Called after the assignment, so a callback that asks for the configuration gets the new
        // theme.
        notifyThemeChanged();
        co_await selectApiEndpoint(true);
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to refresh config: ") + errorText(error));
        // A failure after a good read, for instance in endpoint selection, also returns false.
        read = false;
    }
    co_return read;
}

QCoro::Task<> AppConfigService::failoverRefresh()
{
    // The language forbids co_await inside a catch handler, so the failure is noted here and the
    // fallback runs after it.
    bool failed = false;
    try {
        const quint64 load = startLoad();
        LoadedConfig loaded = co_await loadConfig();
        if (!takeLoad(load))
            co_return;
        // The keep rules are not applied on this path: the loaded document replaces the
        // configuration whole.
        _configHash = fingerprintOf(loaded.config);
        _loadedConfig = std::move(loaded.config);
        _configOrigin = loaded.origin;
        log(QStringLiteral("✅ Failover: OSS config refreshed (in-memory)"));
        co_await selectApiEndpoint(false);
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ Failover refresh failed: ") + errorText(error));
        failed = true;
    }
    if (!failed)
        co_return;
    // A copy, because the configuration behind current() can be replaced while the save below is
    // waiting.
    const QStringList urls = current().apiSettings.urls;
    if (!urls.isEmpty()) {
        // Set in memory before the save, so the address is usable even if storing it fails.
        _selectedApiUrl = urls.first();
        co_await saveSelectedApiUrl(urls.first());
        log(QStringLiteral("Using first URL as last resort: ") + urls.first());
    }
}

QCoro::Task<> AppConfigService::clearCache()
{
    // With an empty hash, the next comparison in silentRefresh finds a difference and takes its
    // answer as new.
    _configHash.clear();
    try {
        co_await secureDelete(QStringLiteral("selected_api_url"));
        co_await secureDelete(QStringLiteral("selected_api_time"));
        // Reached only when both deletions succeed; otherwise the selected address stays in
        // memory. The configuration itself is not cleared.
        _selectedApiUrl.reset();
        log(QStringLiteral("🗑️ All cache cleared"));
    } catch (const std::exception& error) {
        log(QStringLiteral("Error clearing all cache: ") + errorText(error));
    }
}

// The forced flag changes the wording of the log, not which sections are kept. Without a loaded
// configuration the fresh one passes through unchanged.
AppConfig AppConfigService::applyKeepRules(AppConfig fresh, bool forced) const
{
    if (!_loadedConfig)
        return fresh;
    const AppConfig& inForce = *_loadedConfig;

    // Kept whenever it has content, even if the fresh document brings its own.
    if (!inForce.sspanelMetronConfig.isEmpty()) {
        fresh = fresh.copyWith(replacing(inForce.sspanelMetronConfig));
        log(QStringLiteral("↪️ 保留已加载的 SSPanelConfig"));
    }
    // The theme is kept only when the fresh one has no main colours, so a document with colours of
    // its own still changes it.
    if (inForce.theme.hasMainColors() && !fresh.theme.hasMainColors()) {
        fresh = fresh.copyWith(replacing(inForce.theme));
        if (forced)
            log(QStringLiteral("↪️ 保留已加载的 ThemeConfig (allowCustomization=%1)")
                    .arg(inForce.theme.allowCustomization ? QStringLiteral("true") : QStringLiteral("false")));
        else
            log(QStringLiteral("↪️ 保留已加载的 ThemeConfig"));
    }
    // A known version is enough to keep this section: with "1.2" in force, a fresh "1.3" is
    // replaced by "1.2".
    if (!inForce.updateInfo.latestVersion.isEmpty()) {
        fresh = fresh.copyWith(replacing(inForce.updateInfo));
        if (forced)
            log(QStringLiteral("↪️ 保留已加载的 UpdateInfo (latestVersion=%1)").arg(inForce.updateInfo.latestVersion));
        else
            log(QStringLiteral("↪️ 保留已加载的 UpdateInfo (%1)").arg(inForce.updateInfo.latestVersion));
    }
    return fresh;
}

}  // namespace app
