#pragma once

#include "config/app_config.h"
#include "config/config.h"
#include "config/config_json.h"
#include "config/panel_feature.h"
#include "config/panel_type.h"
#include "config/quick_links_config.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// The process-wide holder of the application configuration in force. While nothing is loaded every
// getter answers with the built-in default and logs that it does.
//
// It also chooses the panel API endpoint (a 24-hour cache in SecureStorage, a parallel latency test,
// rotation on failure), gates the optional panel features by panel type and configuration, and runs
// the background loaders of the sections that name a source of their own.
class AppConfigService {
public:
    // Bounds of the requests made here. Tests shorten them to run against local fakes quickly.
    struct Timing {
        std::chrono::milliseconds latencyTimeout{5000};       // one endpoint latency test
        std::chrono::milliseconds sectionFetchTimeout{8000};  // one section fetched by URL
        std::chrono::milliseconds quickLinksRetryUnit{2000};  // wait after failed attempt n: n × unit
    };

    // The process-wide instance (made on first use, never freed).
    static AppConfigService& instance();

    AppConfigService(const AppConfigService&) = delete;
    AppConfigService& operator=(const AppConfigService&) = delete;

    // ---- Configuration in force ----

    // The loaded configuration, or the built-in default (logged) while none is loaded.
    AppConfig config() const;
    // The loaded configuration; absent before the first load.
    const std::optional<AppConfig>& loadedConfig() const { return _loadedConfig; }
    // Puts a configuration in force as if it had been loaded, with no endpoint chosen yet (tests and
    // tools that run without the configuration sources).
    void useConfig(AppConfig config);
    bool initialized() const { return _initialized; }
    // Where the configuration in force came from: a remote source, the local file, or the built-in
    // default (also while none is loaded).
    ConfigLoadOrigin configOrigin() const { return _loadedConfig ? _configOrigin : ConfigLoadOrigin::builtinDefault; }
    // Top-level object of the last parsed configuration text.
    const std::optional<Json>& rawConfigJson() const { return _rawConfigJson; }
    // Section keys that failed in the last parse, and their number.
    QStringList failedSectionNames() const { return _failedSectionNames; }
    int failedSectionCount() const { return _failedSectionCount; }
    // Fingerprint of the configuration in force ("" when unknown).
    QString configHash() const { return _configHash; }
    // The home quick links (empty until loaded).
    QList<QuickLinkItem> quickLinks() const { return _quickLinks; }

    // Loads the configuration, settles the API endpoint and starts the background work. Runs once;
    // never fails.
    QCoro::Task<> init();
    // Schedules the one silent refresh on a later turn of the event loop.
    void startSilentRefresh();
    QCoro::Task<> silentRefresh();
    // A forced reload (keeps loaded sections by the keep rules and announces the theme). Gives false
    // when the configuration could not be read: no configured remote source answered (the local file
    // or the built-in default stands in), or the load failed.
    QCoro::Task<bool> refreshConfig();
    // Reloads after every endpoint failed its test; replaces the configuration whole.
    QCoro::Task<> failoverRefresh();
    // Forgets the fingerprint and the cached endpoint choice.
    QCoro::Task<> clearCache();

    // SHA-256 (hex) of a configuration's compact written form; "" for an empty text.
    static QString fingerprint(const QString& jsonText);
    static QString fingerprintOf(const AppConfig& config);

    // Called when the configuration brings a new theme; set once by the start-up.
    void setThemeChangedCallback(std::function<void()> callback) { _themeChangedCallback = std::move(callback); }
    void notifyThemeChanged();

    // How the stored sign-in is cleared when the configured panel changes (the token store's clear).
    // Without one, the stored credential keys are deleted directly.
    void setCredentialsClearer(std::function<QCoro::Task<>()> clearer) { _credentialsClearer = std::move(clearer); }

    const Timing& timing() const { return _timing; }
    void setTiming(Timing timing) { _timing = timing; }

    // Back to the state before the first load, with no callbacks and the default bounds (tests).
    void reset();

    // ---- API endpoint ----

    // The selected API base URL, else the first configured one (else a placeholder).
    QString currentApiUrl() const;
    std::optional<QString> selectedApiUrl() const { return _selectedApiUrl; }
    QStringList apiUrls() const;
    bool hasMultipleApiUrls() const;

    // Tests every configured endpoint at once and keeps the fastest; when none answers, reloads the
    // configuration (allowFailover) or falls back to the first URL. Never fails.
    QCoro::Task<> selectApiEndpoint(bool allowFailover = true);
    // HEAD of the URL: whole milliseconds until the reply, absent on 5xx or any error.
    QCoro::Task<std::optional<int>> measureLatency(QString url);
    // The cached choice when it is at most 24 hours old and still configured.
    QCoro::Task<std::optional<QString>> loadCachedApiUrl();
    QCoro::Task<> saveSelectedApiUrl(QString url);
    // Clears the stored sign-in when the configured panel has changed. Storage errors reach the caller.
    QCoro::Task<> checkPanelUrlChange();
    // Moves on to the next configured URL after a failure and gives the URL to retry with; absent when
    // there is none. Given the URL that failed: when the selection has already moved away from it
    // (another request failed first), nothing rotates and the current URL is given.
    std::optional<QString> switchToNextApiEndpoint(std::optional<QString> failedUrl = std::nullopt);

    // ---- Feature gating ----

    PanelType panelType() const;
    static bool isFeatureEnabled(PanelFeature feature);
    // The configuration's switch of the feature (absent counts as on, except commission transfer and
    // deposit).
    static bool featureFlag(PanelFeature feature, const AppConfig& config);
    bool isSSPanelMetron() const;
    bool isQuorrel() const;
    bool isQuorrelOrV2boardRuel() const;
    bool isXboard() const;

    // ---- Settings ----

    ApiSettings apiSettings() const;
    static ApiSettings instanceApiSettings();
    std::optional<QString> customUserAgent() const;
    NoticesConfig noticesConfig() const;
    static PreProxyConfig preProxyConfig();
    QList<OfficialWebsite> menuWebsites() const;
    bool hasMenuWebsites() const;
    std::optional<QString> telegramGroupUrl() const;
    std::optional<QString> telegramChannelUrl() const;
    QList<SSPanelShopClass> sspanelShopPlans() const;
    QList<SSPanelPaymentMethod> sspanelPaymentMethods() const;
    QStringList registerEmailSuffixes() const;
    bool hasRegisterEmailSuffixes() const;
    bool registerInviteForce() const;
    bool registerEmailVerify() const;
    bool isShopEnabled() const;
    bool isTrafficDetailEnabled() const;
    bool isCustomerServiceConfigured() const;
    static QList<qint64> depositAmounts();
    bool isFakaEnabled() const;
    QString fakaBaseUrl() const;
    std::optional<qint64> fakaAgentId() const;
    static std::optional<qint64> currentFakaAgentId();
    QList<ClashRulesConfig> clashRulesUrls() const;
    int delayReductionPercent() const;
    QStringList subscriptionParams() const;
    QList<OfficialWebsite> inviteWebsites() const;
    bool hasInviteUrls() const;
    QList<InviteUrlConfig> inviteLinkTargets() const;

    // ---- Sections with a source of their own ----

    void initSSPanelConfig();
    void initThemeConfig();
    void initUpdateInfo();
    void initCampusNetwork();
    void initQuickLinks();

    QCoro::Task<> loadQuickLinksWithRetry(QuickLinksSource source);
    QCoro::Task<> applyRemoteCampusNetwork(ConfigSource<CampusNetworkConfig> source);
    QCoro::Task<> applyRemoteUpdateInfo(ConfigSource<UpdateInfo> source);
    QCoro::Task<> applyRemoteTheme(ConfigSource<ThemeConfig> source);
    QCoro::Task<> applyRemoteSSPanelConfig(ConfigSource<SSPanelConfig> source);

    // Fetch failures are thrown to the caller.
    QCoro::Task<std::optional<QList<QuickLinkItem>>> loadQuickLinksSource(QuickLinksSource source);
    QCoro::Task<std::optional<CampusNetworkConfig>> loadCampusNetworkSource(ConfigSource<CampusNetworkConfig> source);
    // Only a failing DNS lookup is thrown.
    QCoro::Task<std::optional<UpdateInfo>> loadUpdateInfoSource(ConfigSource<UpdateInfo> source);
    QCoro::Task<std::optional<ThemeConfig>> loadThemeSource(ConfigSource<ThemeConfig> source);
    QCoro::Task<std::optional<SSPanelConfig>> loadSSPanelSource(ConfigSource<SSPanelConfig> source);
    // GET of the URL: the body on status 200, else absent. Never throws.
    QCoro::Task<std::optional<QString>> fetchSectionText(QString url);

    // The campus-network mappings for the proxy configuration, fetched right now when they are
    // configured by source and still missing. Never throws.
    QCoro::Task<CampusNetworkConfig> ensureCampusNetwork();

private:
    AppConfigService() = default;

    // The configuration in force, or the built-in default (logged).
    const AppConfig& current() const;
    // Replaces one loaded section of the configuration in force (nothing when none is loaded).
    void replaceSections(AppConfigReplacement replacement);
    static AppConfigReplacement replacing(ThemeConfig theme);
    static AppConfigReplacement replacing(UpdateInfo updateInfo);
    static AppConfigReplacement replacing(SSPanelConfig sspanelMetronConfig);
    static AppConfigReplacement replacing(CampusNetworkConfig campusNetwork);

    struct LoadedConfig {
        AppConfig config;
        ConfigLoadOrigin origin = ConfigLoadOrigin::builtinDefault;
    };
    // One walk of the sources (recording the raw document and its failed sections) and where it ended.
    QCoro::Task<LoadedConfig> loadConfig();
    // The keep rules of the silent and the forced refresh.
    AppConfig applyKeepRules(AppConfig fresh, bool forced) const;
    bool panelCheckApplies() const;
    QCoro::Task<> clearCredentials();

    template <typename Section>
    QCoro::Task<std::optional<Section>> loadSectionSource(QString tag, ConfigSource<Section> source,
                                                          std::function<Section(const Json&)> reader);

    std::optional<AppConfig> _loadedConfig;
    std::optional<Json> _rawConfigJson;
    bool _initialized = false;
    QList<QuickLinkItem> _quickLinks;
    std::optional<QString> _selectedApiUrl;
    QString _configHash;
    QStringList _failedSectionNames;
    int _failedSectionCount = 0;
    std::function<void()> _themeChangedCallback;

    std::function<QCoro::Task<>()> _credentialsClearer;
    Timing _timing;
    // Where the configuration in force came from, and whether any remote source ever answered.
    ConfigLoadOrigin _configOrigin = ConfigLoadOrigin::builtinDefault;
    bool _remoteEverAnswered = false;
    bool _silentRefreshStarted = false;
    bool _initRunning = false;
    // Each load of the document takes a number when it starts. Its answer is taken only when no load
    // started after it has been taken already, so a slow earlier answer (the silent refresh's, say)
    // never replaces a newer configuration.
    quint64 _loadsStarted = 0;
    quint64 _newestLoadTaken = 0;
    quint64 startLoad() { return ++_loadsStarted; }
    bool takeLoad(quint64 load);
};

}  // namespace app
