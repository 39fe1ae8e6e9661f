#include "proxy/subscription_service.h"

#include "config/app_config_service.h"
#include "log/background_work.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/aes_util.h"
#include "panel/api_registry.h"
#include "panel/network_exceptions.h"
#include "panel/network_service.h"
#include "panel/region_detector.h"
#include "panel/token_service.h"
#include "platform/reply_limits.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_codec.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <typeinfo>

namespace app {

namespace {

void slog(const QString& message)
{
    appLog(QStringLiteral("[SubscriptionService] ") + message);
}

QString forLog(const QString& url)
{
    return redaction::urlForLog(QUrl(url));
}

// An error text with every form of the requested URL (and of its path and query) replaced by its
// scheme and host: the platform's error texts may quote the URL, which carries the user's token.
QString scrubbed(QString text, const QString& url)
{
    const QUrl parsed(url);
    const QString safe = forLog(url);
    QStringList forms{url, parsed.toString(), parsed.toString(QUrl::FullyEncoded),
                      parsed.toString(QUrl::FullyDecoded)};
    const QString pathAndQuery = parsed.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& form : forms) {
        if (!form.isEmpty())
            text.replace(form, safe);
    }
    if (pathAndQuery.size() > 1)
        text.replace(pathAndQuery, QStringLiteral("/[REDACTED]"));
    return text;
}

// The type of a failure for the log.
QString errorTypeOf(const std::exception& error)
{
    if (const auto* client = dynamic_cast<const ClientError*>(&error))
        return QStringLiteral("ClientError[%1]").arg(clientErrorTypeName(client->type()));
    if (dynamic_cast<const SubscriptionFetchError*>(&error))
        return QStringLiteral("SubscriptionFetchError");
    if (dynamic_cast<const TransportException*>(&error))
        return QStringLiteral("TransportException");
    return QString::fromLatin1(typeid(error).name());
}

enum class Diagnosis { none, socket, timeout, handshake };

Diagnosis diagnosisOf(const std::exception& error)
{
    const auto* client = dynamic_cast<const ClientError*>(&error);
    if (!client)
        return Diagnosis::none;
    switch (client->type()) {
    case ClientErrorType::connectionError: return Diagnosis::socket;
    case ClientErrorType::connectionTimeout:
    case ClientErrorType::sendTimeout:
    case ClientErrorType::receiveTimeout: return Diagnosis::timeout;
    case ClientErrorType::badCertificate: return Diagnosis::handshake;
    default: return Diagnosis::none;
    }
}

void logDiagnosis(Diagnosis diagnosis)
{
    switch (diagnosis) {
    case Diagnosis::socket:
        appLog(QStringLiteral("║ 💡 诊断: 网络连接失败，可能原因:"));
        appLog(QStringLiteral("║    - 无网络连接"));
        appLog(QStringLiteral("║    - DNS 解析失败"));
        appLog(QStringLiteral("║    - 服务器不可达"));
        appLog(QStringLiteral("║    - 防火墙拦截"));
        break;
    case Diagnosis::timeout:
        appLog(QStringLiteral("║ 💡 诊断: 请求超时，可能原因:"));
        appLog(QStringLiteral("║    - 服务器响应慢"));
        appLog(QStringLiteral("║    - 网络延迟高"));
        if (RegionDetector::instance().region() == UserRegion::overseas)
            appLog(QStringLiteral("║    - 海外网络访问中国服务器可能较慢"));
        break;
    case Diagnosis::handshake:
        appLog(QStringLiteral("║ 💡 诊断: TLS 握手失败，可能原因:"));
        appLog(QStringLiteral("║    - 证书问题"));
        appLog(QStringLiteral("║    - HTTPS 被中间人拦截"));
        break;
    case Diagnosis::none: break;
    }
}

bool hasSixteenCharacters(const QString& key)
{
    return key.size() == 16;
}

int defaultPortOf(const QString& scheme)
{
    if (scheme == u"http" || scheme == u"ws")
        return 80;
    if (scheme == u"https" || scheme == u"wss")
        return 443;
    return -1;
}

// A URL text that parses with a scheme and a host.
std::optional<QUrl> parsedUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

}  // namespace

SubscriptionService& SubscriptionService::instance()
{
    static SubscriptionService* service = [] {
        auto* made = new SubscriptionService();
        ApiRegistry::instance().attachSubscriptionService(made, [made] { made->clearCache(); });
        return made;
    }();
    return *service;
}

SubscriptionService::SubscriptionService() = default;

void SubscriptionService::clearCache()
{
    _cachedConfig.reset();
    _lastSuccessfulHost.reset();
}

// ---- The subscription ----

QCoro::Task<std::optional<QString>> SubscriptionService::subscribeUrl()
{
    if (AppConfigService::instance().isSSPanelMetron()) {
        std::optional<QString> url;
        if (_sspanelSubscribeUrl)
            url = co_await _sspanelSubscribeUrl();
        if (!url)
            slog(QStringLiteral("SSPanel 获取订阅 URL 失败"));
        co_return url;
    }
    const ApiResult<SubscribeInfo> result = co_await ApiRegistry::instance().userApi().getSubscribeInfo();
    if (result.success && result.data)
        co_return result.data->subscribeUrl;
    slog(QStringLiteral("获取订阅 URL 失败: %1").arg(result.message.value_or(QString())));
    co_return std::nullopt;
}

QString SubscriptionService::withSubscriptionParams(const QString& url, const QStringList& params)
{
    if (params.isEmpty())
        return url;
    return url + (url.contains(u'?') ? u'&' : u'?') + params.join(u'&');
}

QCoro::Task<Subscription> SubscriptionService::fetchSubscription()
{
    try {
        std::optional<QString> url = co_await subscribeUrl();
        if (!url || url->isEmpty())
            co_return Subscription::empty();
        const QString full = withSubscriptionParams(*url, AppConfigService::instance().subscriptionParams());
        const bool viaProxy = _viaProxySetting ? _viaProxySetting() : false;
        const QString text = co_await fetchWithHostFallback(full, viaProxy);
        if (text.isEmpty())
            co_return Subscription::empty();
        _cachedConfig = text;
        co_return co_await readSubscription(text);
    } catch (const std::exception& error) {
        slog(QStringLiteral("获取订阅失败: %1").arg(exceptionText(error)));
    }
    co_return Subscription::empty();
}

// ---- Candidates ----

QStringList SubscriptionService::subscriptionHosts()
{
    const ApiSettings settings = AppConfigService::instance().apiSettings();
    QStringList hosts;
    auto add = [&hosts](const QString& host) {
        if (!host.isEmpty() && !hosts.contains(host))
            hosts.append(host);
    };
    for (const ApiUrlItem& item : settings.urlItems) {
        if (item.isSubscription)
            add(item.url);
    }
    for (const QString& host : settings.subscriptionUrls)
        add(host);
    return hosts;
}

bool SubscriptionService::hasSubscriptionHosts()
{
    return !subscriptionHosts().isEmpty();
}

HttpHeaders SubscriptionService::middlewareHeaders()
{
    const ApiSettings settings = AppConfigService::instance().apiSettings();
    if (!hasSixteenCharacters(settings.key))
        return {};
    if (const std::optional<QString> iv = AesUtil::middlewareIv())
        return {{QStringLiteral("X-IV"), *iv}};
    slog(QStringLiteral("⚠️ 中间件已启用但 X-IV 未初始化"));
    return {};
}

QString SubscriptionService::replaceUrlOrigin(const QString& url, const QString& hostUrl)
{
    std::optional<QUrl> target = parsedUrl(url);
    const std::optional<QUrl> host = parsedUrl(hostUrl);
    if (!target || !host)
        return url;
    target->setScheme(host->scheme());
    target->setHost(host->host());
    const int port = host->port();
    target->setPort(port == defaultPortOf(host->scheme()) ? -1 : port);
    return target->toString(QUrl::FullyEncoded);
}

QString SubscriptionService::encryptSubscriptionUrl(const QString& url) const
{
    const ApiSettings settings = AppConfigService::instance().apiSettings();
    if (!hasSixteenCharacters(settings.key)) {
        slog(QStringLiteral("🔓 中间件未启用 (key长度=%1)，跳过加密").arg(settings.key.size()));
        return url;
    }
    try {
        const std::optional<QUrl> parsed = parsedUrl(url);
        if (!parsed)
            throw std::invalid_argument("无法解析订阅地址");
        const QString host = parsed->host();
        const bool middlewareHost = std::any_of(settings.urls.begin(), settings.urls.end(), [&host](const QString& entry) {
            const std::optional<QUrl> entryUrl = parsedUrl(entry);
            return entryUrl && entryUrl->host().compare(host, Qt::CaseInsensitive) == 0;
        });
        if (!middlewareHost) {
            slog(QStringLiteral("ℹ️ 订阅地址 %1 非中间件域名，跳过加密").arg(host));
            return url;
        }
        QString prefix = settings.subscriptionPrefix;
        if (prefix.endsWith(u'/'))
            prefix.chop(1);
        QString plain = prefix + parsed->path(QUrl::FullyEncoded);
        const QString query = parsed->query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            plain += u'?' + query;
        const QString pathPrefix = settings.path.isEmpty() ? QStringLiteral("/ez") : settings.path;
        const QString encrypted = AesUtil::encryptPath(plain, settings.key, pathPrefix);
        QUrl result = *parsed;
        result.setQuery(QString());
        result.setPath(encrypted, QUrl::TolerantMode);
        return result.toString(QUrl::FullyEncoded);
    } catch (const std::exception& error) {
        slog(QStringLiteral("⚠️ 中间件加密失败，使用原始 URL: %1").arg(scrubbed(QString::fromUtf8(error.what()), url)));
    }
    return url;
}

QCoro::Task<QString> SubscriptionService::attempt(QString candidate, HttpHeaders headers, bool viaProxy)
{
    const QString target = encryptSubscriptionUrl(candidate);
    co_return co_await fetch(target, std::move(headers), viaProxy);
}

QCoro::Task<QString> SubscriptionService::fetchWithHostFallback(QString url, bool viaProxy)
{
    const HttpHeaders headers = middlewareHeaders();
    QStringList hosts = subscriptionHosts();
    if (hosts.isEmpty()) {
        slog(QStringLiteral("➡️ 无自定义订阅地址，使用原始 URL"));
        co_return co_await attempt(url, headers, viaProxy);
    }

    // A fresh uniform shuffle on every call; the host that answered last time goes first.
    std::shuffle(hosts.begin(), hosts.end(), *QRandomGenerator::global());
    if (_lastSuccessfulHost && hosts.contains(*_lastSuccessfulHost)) {
        hosts.removeOne(*_lastSuccessfulHost);
        hosts.prepend(*_lastSuccessfulHost);
        slog(QStringLiteral("⭐ 优先使用上次成功地址: %1").arg(forLog(*_lastSuccessfulHost)));
    }

    for (const QString& host : hosts) {
        const QString candidate = replaceUrlOrigin(url, host);
        std::optional<QString> failure;
        QString text;
        try {
            text = co_await attempt(candidate, headers, viaProxy);
        } catch (const std::exception& error) {
            failure = scrubbed(exceptionText(error), candidate);
        }
        if (!failure && !text.isEmpty()) {
            _lastSuccessfulHost = host;
            slog(QStringLiteral("✅ 自定义订阅地址成功: %1").arg(forLog(host)));
            co_return text;
        }
        if (_lastSuccessfulHost == host)
            _lastSuccessfulHost.reset();
        if (failure)
            slog(QStringLiteral("❌ 自定义订阅地址失败: %1, 错误: %2").arg(forLog(host), *failure));
        else
            slog(QStringLiteral("⚠️ 自定义订阅地址返回空内容: %1").arg(forLog(host)));
    }

    // The panel's API hosts, each host name once, none that was already tried.
    QSet<QString> tried;
    for (const QString& host : hosts) {
        if (const std::optional<QUrl> parsed = parsedUrl(host))
            tried.insert(parsed->host().toLower());
    }
    const std::optional<QUrl> own = parsedUrl(url);
    const QString ownHost = own ? own->host().toLower() : QString();
    const ApiSettings settings = AppConfigService::instance().apiSettings();
    for (const QString& entry : settings.urls) {
        const std::optional<QUrl> parsed = parsedUrl(entry);
        if (!parsed)
            continue;
        const QString name = parsed->host().toLower();
        if (tried.contains(name) || name == ownHost)
            continue;
        tried.insert(name);
        const QString candidate = replaceUrlOrigin(url, entry);
        std::optional<QString> failure;
        QString text;
        try {
            text = co_await attempt(candidate, headers, viaProxy);
        } catch (const std::exception& error) {
            failure = scrubbed(exceptionText(error), candidate);
        }
        if (!failure && !text.isEmpty()) {
            slog(QStringLiteral("✅ API 端点订阅成功: %1").arg(forLog(entry)));
            co_return text;
        }
        if (failure)
            slog(QStringLiteral("❌ API 端点订阅失败: %1, 错误: %2").arg(forLog(entry), *failure));
        else
            slog(QStringLiteral("⚠️ API 端点订阅返回空内容: %1").arg(forLog(entry)));
    }

    slog(QStringLiteral("⚠️ 所有地址都失败，最终回退到原始 URL"));
    co_return co_await attempt(url, headers, viaProxy);
}

// ---- Downloads ----

QCoro::Task<QString> SubscriptionService::fetch(QString url, HttpHeaders headers, bool viaProxy)
{
    if (viaProxy) {
        slog(QStringLiteral("➡️ 尝试通过代理拉取订阅..."));
        co_return co_await fetchViaProxy(std::move(url), std::move(headers));
    }
    slog(QStringLiteral("➡️ 直连拉取订阅..."));
    co_return co_await fetchDirect(std::move(url), std::move(headers));
}

namespace {

HttpHeaders requestHeaders(const HttpHeaders& extra)
{
    HttpHeaders headers{{QStringLiteral("User-Agent"), BaseApi::userAgentSync()}};
    for (const auto& [name, value] : extra)
        setHeader(headers, name, value);
    return headers;
}

}  // namespace

QCoro::Task<QString> SubscriptionService::fetchDirect(QString url, HttpHeaders headers)
{
    ++_requestCount;
    QElapsedTimer stopwatch;
    stopwatch.start();
    appLog(QStringLiteral("║ 📊 请求统计: 第 %1 次请求，失败率 %2/%1").arg(_requestCount).arg(_failureCount));
    appLog(QStringLiteral("║ 🌐 目标: %1").arg(forLog(url)));

    HttpClientOptions options;
    options.totalTimeout = _timeouts.direct;
    options.maxBodyBytes = ReplyLimits::kSubscriptionBytes;
    const HttpClient client(options);
    try {
        const HttpResponse response = co_await client.send(QStringLiteral("GET"), url, {}, requestHeaders(headers));
        for (const char* name : {"content-length", "subscription-userinfo", "profile-update-interval"}) {
            const QString value = response.header(QLatin1String(name));
            if (!value.isEmpty())
                appLog(QStringLiteral("║ 📋 %1: %2").arg(QLatin1String(name), value));
        }
        // Decoding a body of some MB (Base64, character set) takes longer than a frame. The task is
        // named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
        QCoro::Task<QString> decoding = runInBackground(
            [status = response.statusCode, body = response.body, contentType = response.header(QStringLiteral("content-type"))] {
                return documentFromResponse(status, body, contentType);
            });
        QString text = co_await std::move(decoding);
        appLog(QStringLiteral("║ ✅ 请求成功！ 长度: %1, 耗时: %2ms").arg(text.size()).arg(stopwatch.elapsed()));
        co_return text;
    } catch (const std::exception& error) {
        ++_failureCount;
        const QString text = scrubbed(exceptionText(error), url);
        appLog(QStringLiteral("║ ❌ 请求异常！ 类型: %1, 错误: %2, 耗时: %3ms")
                   .arg(errorTypeOf(error), text)
                   .arg(stopwatch.elapsed()));
        logDiagnosis(diagnosisOf(error));
        appLog(QStringLiteral("║ 📚 堆栈 (前3行):"));
        appLog(QStringLiteral("║    %1").arg(errorTypeOf(error)));
        if (dynamic_cast<const SubscriptionFetchError*>(&error))
            throw;
        throw SubscriptionFetchError(text);
    }
}

QCoro::Task<QString> SubscriptionService::fetchViaProxy(QString url, HttpHeaders headers)
{
    slog(QStringLiteral("通过代理拉取订阅"));
    std::optional<QString> failure;
    {
        // The lease keeps the core that carries the download from being stopped or replaced before
        // the download ends; the direct fallback below runs without it.
        CoreProxyLease lease;
        if (_coreStarter)
            lease = co_await _coreStarter();
        else if (ProxyService::instance().isCoreReady())
            lease.port = ProxyService::mixedPort;
        if (!lease) {
            slog(QStringLiteral("⚠️ 内核启动失败，回退直连"));
            co_return co_await fetchDirect(std::move(url), std::move(headers));
        }

        const int port = lease.port;
        slog(QStringLiteral("代理: 127.0.0.1:%1").arg(port));

        HttpClientOptions options;
        options.connectTimeout = _timeouts.proxyOpen;
        options.receiveTimeout = _timeouts.proxyHead;
        // The whole download is bounded as the direct one is, however slowly the bytes come.
        options.totalTimeout = _timeouts.direct;
        options.maxBodyBytes = ReplyLimits::kSubscriptionBytes;
        HttpClient client(options);
        client.setProxyPort(port);
        try {
            const HttpResponse response = co_await client.send(QStringLiteral("GET"), url, {}, requestHeaders(headers));
            if (response.statusCode != 200)
                throw SubscriptionFetchError(QStringLiteral("HTTP %1").arg(response.statusCode));
            QCoro::Task<QString> decoding = runInBackground([body = response.body] {
                const std::optional<QString> text = subscription_codec::decodeUtf8(body);
                if (!text)
                    throw SubscriptionFetchError(QStringLiteral("代理返回的内容不是有效的 UTF-8 文本"));
                slog(QStringLiteral("✅ 代理拉取成功，长度: %1").arg(text->size()));
                return decodeIfBase64(*text);
            });
            co_return co_await std::move(decoding);
        } catch (const std::exception& error) {
            failure = QStringLiteral("%1 (%2)").arg(scrubbed(exceptionText(error), url), errorTypeOf(error));
        }
    }
    slog(QStringLiteral("⚠️ 代理拉取失败: %1").arg(*failure));
    slog(QStringLiteral("➡️ 回退直连..."));
    co_return co_await fetchDirect(std::move(url), std::move(headers));
}

}  // namespace app
