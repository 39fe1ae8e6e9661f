// Background loaders of the sections that name a source of their own.

#include "config/app_config_service.h"

#include "config/config_http_request.h"
#include "log/log.h"
#include "platform/clock.h"

#include <QTimer>

#include <exception>
#include <stdexcept>

namespace app {
namespace {

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString bracketed(const QStringList& items)
{
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Runs a background step on a later turn of the event loop; it is not awaited and ends on its own.
template <typename Start>
void startLater(Start start)
{
    // The zero delay queues the step, so the init method that calls this returns before loading
    // starts. The task that start() returns is dropped: a QCoro coroutine runs on without it, so
    // each loader takes its arguments by value to keep them in its own frame across suspensions.
    // The timer gets no context object, so the captured service has to outlive the queued step.
    QTimer::singleShot(0, [start = std::move(start)]() mutable { start(); });
}

// The loader's fetch and decode steps.
QCoro::Task<QString> fetchContent(QString entry)
{
    co_return co_await Config::fetchContent(std::move(entry));
}

QCoro::Task<QString> fetchDnsTxt(QString name)
{
    co_return co_await Config::fetchDnsTxt(std::move(name));
}

std::optional<QString> restoreProtectedContent(const QString& text)
{
    return Config::restoreProtectedContent(text);
}

Json parseJson(const QString& text)
{
    // toStdString() hands the parser UTF-8. Malformed text raises an exception, which the source
    // loaders take as the sign that the text may be enciphered.
    return Json::parse(text.toStdString());
}

}  // namespace

// ---- Quick links ----

void AppConfigService::initQuickLinks()
{
    try {
        // raw stays null when the configuration was not read, is not an object or lacks the key;
        // fromValue then gets a null Json, so these cases take the same path as an explicit null.
        const Json* raw = nullptr;
        if (_rawConfigJson && _rawConfigJson->is_object()) {
            const auto it = _rawConfigJson->find("quickLinks");
            if (it != _rawConfigJson->end())
                raw = &*it;
        }
        const QuickLinksSource source = QuickLinksSource::fromValue(raw ? *raw : Json());
        // Inline items win over a remote source and are in _quickLinks before this method returns.
        // Remote items are stored only after the event loop has run the queued step.
        if (source.hasInlineItems()) {
            _quickLinks = source.items->items;
            logLine(u"QuickLinks", QStringLiteral("使用内联配置，%1 个链接").arg(_quickLinks.size()));
        } else if (source.isConfigured()) {
            logLine(u"QuickLinks", QStringLiteral("检测到远程配置源，开始异步加载..."));
            startLater([this, source] { loadQuickLinksWithRetry(source); });
        } else {
            logLine(u"QuickLinks", QStringLiteral("未配置"));
        }
    } catch (const std::exception& error) {
        // A malformed "quickLinks" value costs the quick links only, never the start-up.
        logLine(u"QuickLinks", QStringLiteral("❌ 快捷链接配置无效，跳过: ") + errorText(error));
    }
}

// Makes up to three rounds, and the first non-empty list ends them. An exception, an absent result
// and an empty list all count as a failed round, though only the exception is logged here. After
// the last failure _quickLinks is left as it was.
QCoro::Task<> AppConfigService::loadQuickLinksWithRetry(QuickLinksSource source)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            const std::optional<QList<QuickLinkItem>> items = co_await loadQuickLinksSource(source);
            if (items && !items->isEmpty()) {
                _quickLinks = *items;
                logLine(u"QuickLinks", QStringLiteral("✅ 远程配置加载成功: %1 个链接").arg(items->size()));
                co_return;
            }
        } catch (const std::exception& error) {
            logLine(u"QuickLinks", QStringLiteral("⚠️ 第 %1 次加载失败: %2").arg(attempt).arg(errorText(error)));
        }
        // The pause grows with the round: one quickLinksRetryUnit after round 1, two after round
        // 2, none after round 3, since nothing follows it. It stands outside the handler because
        // C++ forbids co_await inside a catch block.
        if (attempt < kAttempts)
            co_await Clock::instance().sleep(_timing.quickLinksRetryUnit * attempt);
    }
    logLine(u"QuickLinks", QStringLiteral("❌ 3 次重试均失败，跳过快捷链接显示"));
}

QCoro::Task<std::optional<QList<QuickLinkItem>>> AppConfigService::loadQuickLinksSource(QuickLinksSource source)
{
    std::optional<QString> text;
    // The URL takes precedence, and DNS is asked only when no URL is given; a URL that returns
    // nothing ends this round without a DNS lookup, unlike in loadSectionSource. A fetch exception
    // is not caught here and reaches the retry loop.
    if (source.hasUrl()) {
        logLine(u"QuickLinks", QStringLiteral("从 URL 加载: ") + *source.url);
        text = co_await fetchContent(*source.url);
    } else if (source.hasDns()) {
        logLine(u"QuickLinks", QStringLiteral("从 DNS TXT 加载: ") + *source.dns);
        text = co_await fetchDnsTxt(*source.dns);
    }
    if (!text || text->isEmpty()) {
        logLine(u"QuickLinks", QStringLiteral("⚠️ 无法获取远程内容"));
        co_return std::nullopt;
    }

    Json parsed;
    try {
        // Only a parse failure leads to decryption. Well-formed JSON of another shape, such as
        // {"a": 1}, skips that step and is turned away by the array check below.
        parsed = parseJson(*text);
    } catch (const std::exception&) {
        logLine(u"QuickLinks", QStringLiteral("内容非 JSON，尝试解密..."));
        const std::optional<QString> restored = restoreProtectedContent(*text);
        if (!restored)
            co_return std::nullopt;
        try {
            parsed = parseJson(*restored);
        } catch (const std::exception& error) {
            logLine(u"QuickLinks", QStringLiteral("解密后仍非有效 JSON: ") + errorText(error));
            co_return std::nullopt;
        }
    }
    if (!parsed.is_array())
        co_return std::nullopt;
    co_return QuickLinksConfig::fromList(parsed).items;
}

// ---- Campus network ----

void AppConfigService::initCampusNetwork()
{
    if (!_loadedConfig)
        return;
    const AppConfig& config = *_loadedConfig;
    // The remote source is preferred to inline mappings. This method leaves the inline ones in the
    // configuration, so ensureCampusNetwork can still hand them out while the load is pending.
    if (config.campusNetworkSource && config.campusNetworkSource->isConfigured()) {
        logLine(u"CampusNetwork", QStringLiteral("检测到远程配置源，开始异步加载..."));
        startLater([this, source = *config.campusNetworkSource] { applyRemoteCampusNetwork(source); });
    } else if (config.campusNetwork.isEnabled()) {
        logLine(u"CampusNetwork", QStringLiteral("使用内联配置，%1 条映射").arg(config.campusNetwork.mappings.size()));
        config.campusNetwork.logMappings();
    } else {
        logLine(u"CampusNetwork", QStringLiteral("未配置或无远程配置源"));
    }
}

QCoro::Task<> AppConfigService::applyRemoteCampusNetwork(ConfigSource<CampusNetworkConfig> source)
{
    try {
        const std::optional<CampusNetworkConfig> result = co_await loadCampusNetworkSource(source);
        // Only a result with at least one valid mapping replaces the section; an absent or empty
        // one leaves the present configuration in place.
        if (result && result->isEnabled()) {
            replaceSections(replacing(*result));
            logLine(u"CampusNetwork", QStringLiteral("✅ 远程配置加载成功: %1 条映射").arg(result->mappings.size()));
            result->logMappings();
        }
    } catch (const std::exception& error) {
        // Nothing awaits this task, so this handler is the last place where a fetch failure can be
        // reported.
        logLine(u"CampusNetwork", QStringLiteral("❌ 远程配置加载失败: ") + errorText(error));
    }
}

QCoro::Task<std::optional<CampusNetworkConfig>>
AppConfigService::loadCampusNetworkSource(ConfigSource<CampusNetworkConfig> source)
{
    std::optional<QString> text;
    if (source.hasUrl()) {
        logLine(u"CampusNetwork", QStringLiteral("从 URL 加载: ") + *source.url);
        text = co_await fetchContent(*source.url);
    } else if (source.hasDns()) {
        logLine(u"CampusNetwork", QStringLiteral("从 DNS TXT 加载: ") + *source.dns);
        text = co_await fetchDnsTxt(*source.dns);
    }
    if (!text || text->isEmpty()) {
        logLine(u"CampusNetwork", QStringLiteral("⚠️ 无法获取远程内容"));
        co_return std::nullopt;
    }

    // A list of mappings or {"mappings": [...]}; other JSON gives nothing. Throws when unreadable.
    const auto read = [](const QString& content) -> std::optional<CampusNetworkConfig> {
        const Json parsed = parseJson(content);
        if (parsed.is_array())
            return CampusNetworkConfig::fromJsonArray(parsed);
        if (parsed.is_object())
            return CampusNetworkConfig::fromJson(parsed);
        return std::nullopt;
    };
    try {
        // JSON that is neither a list nor an object, such as 42, makes read return nullopt, and
        // that is the final result: decryption is tried only after an exception.
        co_return read(*text);
    } catch (const std::exception&) {
        // This handler also takes exceptions raised while the mappings are built, so JSON that
        // parses but has rejected contents goes on to the decryption step too.
        logLine(u"CampusNetwork", QStringLiteral("内容非 JSON，尝试解密..."));
    }
    const std::optional<QString> restored = restoreProtectedContent(*text);
    if (!restored)
        co_return std::nullopt;
    try {
        co_return read(*restored);
    } catch (const std::exception& error) {
        logLine(u"CampusNetwork", QStringLiteral("解密后仍非有效 JSON: ") + errorText(error));
        co_return std::nullopt;
    }
}

// Gives an awaiting caller the mappings at once if the configuration already has a valid one, and
// otherwise loads them from the remote source first. The order is the reverse of
// initCampusNetwork, which prefers the remote source. Standard exceptions end as an empty or
// current configuration, so the caller needs no handler for them.
QCoro::Task<CampusNetworkConfig> AppConfigService::ensureCampusNetwork()
{
    try {
        if (!_loadedConfig)
            co_return CampusNetworkConfig();
        // A copy is taken because the load below suspends, and _loadedConfig may be changed or
        // reset before the coroutine resumes.
        const AppConfig config = *_loadedConfig;
        if (config.campusNetwork.isEnabled()) {
            logLine(u"CampusNetwork",
                    QStringLiteral("使用已加载的配置: %1 条映射").arg(config.campusNetwork.mappings.size()));
            co_return config.campusNetwork;
        }
        if (!config.campusNetworkSource || !config.campusNetworkSource->isConfigured()) {
            logLine(u"CampusNetwork", QStringLiteral("无远程配置源"));
            co_return config.campusNetwork;
        }
        logLine(u"CampusNetwork", QStringLiteral("同步加载远程配置..."));
        try {
            const std::optional<CampusNetworkConfig> result = co_await loadCampusNetworkSource(*config.campusNetworkSource);
            if (result && result->isEnabled()) {
                replaceSections(replacing(*result));
                logLine(u"CampusNetwork", QStringLiteral("✅ 同步加载成功: %1 条映射").arg(result->mappings.size()));
                result->logMappings();
                co_return *result;
            }
        } catch (const std::exception& error) {
            logLine(u"CampusNetwork", QStringLiteral("❌ 同步加载失败: ") + errorText(error));
        }
        // After a load that gave nothing, _loadedConfig is read again instead of the earlier copy,
        // so a change made during the wait reaches the caller. The null check is repeated for the
        // same reason.
        co_return _loadedConfig ? _loadedConfig->campusNetwork : CampusNetworkConfig();
    } catch (const std::exception& error) {
        logLine(u"CampusNetwork", QStringLiteral("❌ 同步加载失败: ") + errorText(error));
        co_return CampusNetworkConfig();
    }
}

// ---- Update information, theme and SSPanel Metron settings ----

void AppConfigService::initUpdateInfo()
{
    if (!_loadedConfig)
        return;
    if (_loadedConfig->updateInfoSource && _loadedConfig->updateInfoSource->isConfigured()) {
        logLine(u"UpdateInfo", QStringLiteral("检测到远程配置源，开始异步加载..."));
        startLater([this, source = *_loadedConfig->updateInfoSource] { applyRemoteUpdateInfo(source); });
    } else {
        logLine(u"UpdateInfo", QStringLiteral("无远程配置源，跳过加载"));
    }
}

void AppConfigService::initThemeConfig()
{
    if (!_loadedConfig)
        return;
    if (_loadedConfig->themeSource && _loadedConfig->themeSource->isConfigured()) {
        logLine(u"ThemeConfig", QStringLiteral("检测到远程配置源，开始异步加载..."));
        startLater([this, source = *_loadedConfig->themeSource] { applyRemoteTheme(source); });
    } else {
        logLine(u"ThemeConfig", QStringLiteral("无远程配置源，跳过加载"));
    }
}

void AppConfigService::initSSPanelConfig()
{
    if (!_loadedConfig)
        return;
    if (_loadedConfig->sspanelMetronConfigSource && _loadedConfig->sspanelMetronConfigSource->isConfigured()) {
        logLine(u"SSPanelConfig", QStringLiteral("检测到远程配置源，开始异步加载..."));
        startLater([this, source = *_loadedConfig->sspanelMetronConfigSource] { applyRemoteSSPanelConfig(source); });
    } else {
        logLine(u"SSPanelConfig", QStringLiteral("无远程配置源，跳过加载"));
    }
}

// Common path of the update, theme and SSPanel loaders: fetch the text, try it as plain JSON, else
// decipher it, and let reader build the section from the object. The tag only labels log lines. A
// missing or unreadable text gives nullopt, while a DNS exception passes through to the
// applyRemote method that started the load.
template <typename Section>
QCoro::Task<std::optional<Section>> AppConfigService::loadSectionSource(QString tag, ConfigSource<Section> source,
                                                                        std::function<Section(const Json&)> reader)
{
    std::optional<QString> text;
    if (source.hasUrl()) {
        logLine(tag, QStringLiteral("从 URL 加载: ") + *source.url);
        text = co_await fetchSectionText(*source.url);
    }
    // DNS is the fallback as well as the sole source when no URL is set. If the URL answers 404 or
    // with an empty body, text is absent or empty here and the DNS name, if there is one, is tried
    // next.
    if ((!text || text->isEmpty()) && source.hasDns()) {
        logLine(tag, QStringLiteral("从 DNS TXT 加载: ") + *source.dns);
        text = co_await fetchDnsTxt(*source.dns);  // a failing lookup reaches the background step
    }
    if (!text || text->isEmpty()) {
        logLine(tag, QStringLiteral("⚠️ 获取内容为空"));
        co_return std::nullopt;
    }

    // Trimming comes first so that leading blanks or line breaks do not hide the brace. Text with
    // another first character, a JSON list included, goes straight to decryption.
    const QString trimmed = text->trimmed();
    if (trimmed.startsWith(QLatin1Char('{'))) {
        try {
            const Json parsed = parseJson(trimmed);
            if (!parsed.is_object())
                throw std::runtime_error("内容不是 JSON 对象");
            logLine(tag, QStringLiteral("✓ 检测到明文 JSON，直接解析"));
            co_return reader(parsed);
        } catch (const std::exception& error) {
            logLine(tag, QStringLiteral("JSON 解析失败: %1，尝试解密...").arg(errorText(error)));
        }
    }

    logLine(tag, QStringLiteral("🔐 检测到加密内容，开始解密..."));
    const std::optional<QString> restored = restoreProtectedContent(trimmed);
    if (!restored) {
        logLine(tag, QStringLiteral("❌ 解密失败"));
        co_return std::nullopt;
    }
    try {
        const Json parsed = parseJson(restored->trimmed());
        if (!parsed.is_object())
            throw std::runtime_error("内容不是 JSON 对象");
        co_return reader(parsed);
    } catch (const std::exception& error) {
        logLine(tag, QStringLiteral("❌ JSON 解析失败: ") + errorText(error));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<UpdateInfo>> AppConfigService::loadUpdateInfoSource(ConfigSource<UpdateInfo> source)
{
    // The section type is written out because the compiler cannot deduce it from a lambda passed
    // as a std::function.
    co_return co_await loadSectionSource<UpdateInfo>(QStringLiteral("UpdateInfo"), std::move(source),
                                                     [](const Json& object) { return UpdateInfo::fromJson(object); });
}

QCoro::Task<std::optional<ThemeConfig>> AppConfigService::loadThemeSource(ConfigSource<ThemeConfig> source)
{
    co_return co_await loadSectionSource<ThemeConfig>(QStringLiteral("ThemeConfig"), std::move(source),
                                                      [](const Json& object) { return ThemeConfig::fromJson(object); });
}

QCoro::Task<std::optional<SSPanelConfig>> AppConfigService::loadSSPanelSource(ConfigSource<SSPanelConfig> source)
{
    co_return co_await loadSectionSource<SSPanelConfig>(
        QStringLiteral("SSPanelConfig"), std::move(source),
        [](const Json& object) { return SSPanelConfig::fromJson(object); });
}

// Turns a status other than 200 or a standard exception into nullopt, so a failing URL cannot end
// loadSectionSource before it has tried DNS.
QCoro::Task<std::optional<QString>> AppConfigService::fetchSectionText(QString url)
{
    try {
        const ConfigHttpReply reply = co_await ConfigHttpReply::send("GET", url, _timing.sectionFetchTimeout);
        if (reply.status == 200) {
            logLine(u"SSPanelConfig", QStringLiteral("✓ URL 请求成功，长度: %1").arg(reply.body.size()));
            co_return reply.body;
        }
        logLine(u"SSPanelConfig", QStringLiteral("✗ URL 请求失败: HTTP %1").arg(reply.status));
        co_return std::nullopt;
    } catch (const std::exception& error) {
        logLine(u"SSPanelConfig", QStringLiteral("✗ URL 请求异常: ") + errorText(error));
        co_return std::nullopt;
    }
}

QCoro::Task<> AppConfigService::applyRemoteUpdateInfo(ConfigSource<UpdateInfo> source)
{
    try {
        const std::optional<UpdateInfo> result = co_await loadUpdateInfoSource(source);
        // A result without latestVersion is taken as no update information and dropped, leaving
        // the section unchanged.
        if (result && !result->latestVersion.isEmpty()) {
            replaceSections(replacing(*result));
            // The three-argument arg() fills its placeholders in one pass, so a "%2" inside the
            // version text is not mistaken for a placeholder.
            logLine(u"UpdateInfo", QStringLiteral("✅ 远程配置加载成功: latestVersion=%1, isMandatory=%2, downloads=%3")
                                       .arg(result->latestVersion, boolText(result->isMandatory),
                                            bracketed(result->platforms())));
        }
    } catch (const std::exception& error) {
        logLine(u"UpdateInfo", QStringLiteral("❌ 远程配置加载失败: ") + errorText(error));
    }
}

QCoro::Task<> AppConfigService::applyRemoteTheme(ConfigSource<ThemeConfig> source)
{
    try {
        const std::optional<ThemeConfig> result = co_await loadThemeSource(source);
        if (result && result->hasMainColors()) {
            replaceSections(replacing(*result));
            // The first arg() fills %1 and %2 together; each later call fills the lowest number
            // left, which is %3 and then %4, so the order of the calls matters.
            logLine(u"ThemeConfig", QStringLiteral("✅ 远程配置加载成功: primary=%1, mode=%2, presets=%3 个, allowCustomization=%4")
                                        .arg(result->primary.value_or(QStringLiteral("null")), result->mode)
                                        .arg(result->presets.size())
                                        .arg(boolText(result->allowCustomization)));
            // The notice comes after replaceSections so that code reacting to it finds the new
            // theme already stored.
            notifyThemeChanged();
        }
    } catch (const std::exception& error) {
        logLine(u"ThemeConfig", QStringLiteral("❌ 远程配置加载失败: ") + errorText(error));
    }
}

QCoro::Task<> AppConfigService::applyRemoteSSPanelConfig(ConfigSource<SSPanelConfig> source)
{
    try {
        const std::optional<SSPanelConfig> result = co_await loadSSPanelSource(source);
        // An empty section is dropped here so that it cannot displace settings already in place.
        if (result && !result->isEmpty()) {
            replaceSections(replacing(*result));
            const SSPanelRegisterConfig& rules = result->registerConfig;
            logLine(u"SSPanelConfig",
                    QStringLiteral("✅ 远程配置加载成功: %1 支付方式, %2 套餐, emailVerify=%3, inviteForce=%4, emailSuffix=%5")
                        .arg(result->paymentMethods.size())
                        .arg(result->shop.size())
                        .arg(boolText(rules.emailVerify), boolText(rules.inviteForce), bracketed(rules.emailSuffix)));
        }
    } catch (const std::exception& error) {
        logLine(u"SSPanelConfig", QStringLiteral("❌ 远程配置加载失败: ") + errorText(error));
    }
}

}  // namespace app
