/*
 * Sends HTTP requests over a main client and, when that fails at the connection level, over other
 * routes. Each public request method encodes its body, tries sendOnMain, and then either returns
 * the server's reply, retries on another route or throws. configureProxy decides the main route
 * and whether fallback is enabled; mayRetry reads that decision together with _isDegraded. When a
 * forced pre-proxy fails but a direct retry works, degradeToDirect moves the main client to a
 * direct connection, and a timer probes the proxy until it answers and the main client goes back
 * to it. init or refreshProxyConfig has to run before fallback is available.
 */
#include "panel/network_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/local_proxy.h"
#include "platform/clock.h"

#include <QUrl>
#include <QUrlQuery>

namespace app {

namespace {

void nlog(const QString& message)
{
    logLine(u"NetworkService", message);
}

// Logs under its own tag, so the steps of a form POST can be told apart from the general routing
// messages.
void flog(const QString& message)
{
    logLine(u"postFormData", message);
}

// A request without a content type is sent as JSON, on the main route and on every retry alike.
HttpHeaders withDefaultContentType(HttpHeaders headers)
{
    // A content type given by the caller is kept; the default only fills the gap.
    if (!findHeader(headers, QStringLiteral("Content-Type")))
        setHeader(headers, QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    return headers;
}

// The comparison is case-sensitive, so the method has to be passed in upper case. Whatever is not
// a GET is treated as unsafe to repeat once it may have reached the server.
bool isIdempotent(const QString& method)
{
    return method == u"GET";
}

// The sign-in and registration paths, where a 401 means wrong credentials and not a lost session.
bool isSignInPath(const QString& path)
{
    const QString lower = path.toLower();
    return lower.contains(QStringLiteral("passport/auth")) || lower.contains(QStringLiteral("/auth/login"))
        || lower.contains(QStringLiteral("/auth/register"));
}

}  // namespace

// Builds a copy of the URL for log lines only; the request itself keeps using the original. A URL
// that does not parse, or has no query, comes back unchanged.
QString urlForRequestLog(const QString& url)
{
    QUrl parsed(url);
    if (!parsed.isValid() || !parsed.hasQuery())
        return url;
    QUrlQuery query(parsed);
    QUrlQuery shown;
    // Names are compared in decoded form, so a sensitive key written with percent escapes is still
    // recognised.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        shown.addQueryItem(key, redaction::isSensitiveKey(key) ? QString::fromLatin1(redaction::kRedacted) : value);
    parsed.setQuery(shown);
    return parsed.toString();
}

NetworkService& NetworkService::instance()
{
    // Created on the first call and never deleted, so no destructor runs at program exit while
    // other static objects are being torn down.
    static NetworkService* service = new NetworkService();
    return *service;
}

// Snapshots the current limits. A client keeps the options it was built with, so a changed limit
// reaches the main client only through a rebuild, while the fallback routes pick it up by
// themselves because they build a client per attempt.
HttpClientOptions NetworkService::clientOptions() const
{
    HttpClientOptions options;
    options.connectTimeout = _connectTimeout;
    options.receiveTimeout = _receiveTimeout;
    options.totalTimeout = _requestDeadline;
    options.maxBodyBytes = ReplyLimits::kPanelReplyBytes;
    return options;
}

// Goes through setTimeouts with the unchanged values because that is what rebuilds the main client
// with the new deadline.
void NetworkService::setRequestDeadline(std::chrono::milliseconds deadline)
{
    _requestDeadline = deadline;
    setTimeouts(_connectTimeout, _receiveTimeout);
}

void NetworkService::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive)
{
    _connectTimeout = connect;
    _receiveTimeout = receive;
    // The replacement client starts without a proxy, so the port is read first and set again
    // afterwards; otherwise changing a time-out would silently switch the main route to direct.
    const auto port = _mainClient.proxyPort();
    _mainClient = HttpClient(clientOptions());
    _mainClient.setProxyPort(port);
}

// Either handler may be empty: handleUnauthorized tests each one before calling it.
void NetworkService::setUnauthorizedHandlers(LogoutHandler logout, LoginNavigator navigateToLogin)
{
    _logout = std::move(logout);
    _navigateToLogin = std::move(navigateToLogin);
}

bool NetworkService::isHealthCheckRunning() const
{
    return _healthCheckTimer && _healthCheckTimer->isActive();
}

// May be called when no timer exists. It leaves _isDegraded alone, so callers that end the
// degraded state reset that flag themselves.
void NetworkService::stopHealthCheck()
{
    if (_healthCheckTimer)
        _healthCheckTimer->stop();
    _healthCheckTimer.reset();
}

void NetworkService::init()
{
    _isDegraded = false;
    stopHealthCheck();
    // The new client has no proxy port, which drops any earlier route. QCoro tasks start running
    // at once, so unless configureProxy has to wait for the pre-proxy to start, the route is
    // already decided when init returns.
    _mainClient = HttpClient(clientOptions());
    configureProxy();  // runs on its own; the main client connects directly until it has decided
}

// Unlike init, this keeps the existing main client, so requests sent while configureProxy is still
// waiting use the previous route.
void NetworkService::refreshProxyConfig()
{
    nlog(QStringLiteral("🔄 更新代理配置..."));
    _isDegraded = false;
    stopHealthCheck();
    configureProxy();  // runs on its own
}

// A proxy is used only when both arguments say so: useProxy without a port ends in a direct
// connection, just as useProxy = false does.
void NetworkService::setProxyPort(bool useProxy, std::optional<int> port)
{
    if (useProxy && port) {
        _mainClient.setProxyPort(*port);
        nlog(QStringLiteral("主客户端使用代理: 127.0.0.1:%1").arg(*port));
    } else {
        _mainClient.setProxyPort(std::nullopt);
        nlog(QStringLiteral("主客户端使用直连"));
    }
}

void NetworkService::forceLocalProxy()
{
    const int port = LocalProxy::mixedPort() + 1;
    nlog(QStringLiteral("🔒 强制启用代理: 127.0.0.1:%1").arg(port));
    // The degraded state and its timer are cleared first, so that no later probe moves the main
    // client off the port set here. _isFallbackEnabled keeps its value.
    _isDegraded = false;
    stopHealthCheck();
    setProxyPort(true, port);
    nlog(QStringLiteral("✅ 代理已强制启用"));
}

// Picks the user's proxy port when the core is ready, otherwise the pre-proxy port one above it:
// with a mixed port of 7890 the result is 7890 or 7891. logRecovered changes only the wording of
// the log line.
int NetworkService::preferredProxyPort(bool logRecovered)
{
    if (LocalProxy::coreReady()) {
        const int port = LocalProxy::mixedPort();
        nlog(logRecovered ? QStringLiteral("✅ 前置代理已恢复，使用用户代理端口: %1").arg(port)
                          : QStringLiteral("📡 用户代理已就绪，使用端口: %1").arg(port));
        return port;
    }
    const int port = LocalProxy::mixedPort() + 1;
    nlog(logRecovered ? QStringLiteral("✅ 前置代理已恢复，使用前置代理端口: %1").arg(port)
                      : QStringLiteral("📡 仅前置代理运行，使用端口: %1").arg(port));
    return port;
}

// Ends in one of these states: pre-proxy unusable, direct without fallback; forced and started,
// proxied; forced but not started, direct with fallback; not forced, direct with fallback. Each
// path sets _isFallbackEnabled before the port, and an exception ends like the first case.
QCoro::Task<> NetworkService::configureProxy()
{
    try {
        const PreProxyConfig preProxy = AppConfigService::preProxyConfig();
        // Being enabled is not enough: with an empty node list the pre-proxy counts as switched
        // off, even in forced mode.
        const bool usable = preProxy.enabled && !preProxy.nodes.empty();
        nlog(QStringLiteral("🔍 配置代理:"));
        nlog(QStringLiteral("  - 前置代理启用: %1").arg(usable ? u"true" : u"false"));
        nlog(QStringLiteral("  - 强制模式: %1").arg(preProxy.forced ? u"true" : u"false"));
        if (!usable) {
            nlog(QStringLiteral("📡 前置代理未启用，使用直连"));
            _isFallbackEnabled = false;
            setProxyPort(false);
            co_return;
        }
        if (preProxy.forced) {
            nlog(QStringLiteral("🔒 强制模式，启动前置代理..."));
            const bool started = co_await LocalProxy::startPreProxy();
            if (started) {
                nlog(QStringLiteral("✅ 前置代理已启动，使用代理"));
                // Retries remain possible with the flag off, because mayRetry also accepts a
                // forced pre-proxy that has not been degraded. After degradation that second
                // condition fails too, so errors on the direct route are then reported instead of
                // retried.
                _isFallbackEnabled = false;
                setProxyPort(true, preferredProxyPort(false));
            } else {
                nlog(QStringLiteral("❌ 前置代理启动失败，强制模式下无法继续"));
                nlog(QStringLiteral("⚠️ 降级为直连模式"));
                // The main client is about to go direct without being marked as degraded, so no
                // health check is started here. The flag keeps retries allowed whatever
                // _isDegraded becomes later.
                _isFallbackEnabled = true;
                _isDegraded = false;
                setProxyPort(false);
            }
            co_return;
        }
        nlog(QStringLiteral("📡 非强制模式：先直连，失败后 fallback 到前置代理"));
        _isFallbackEnabled = true;
        setProxyPort(false);
    } catch (const std::exception& error) {
        nlog(QStringLiteral("⚠️ 配置代理失败: %1").arg(exceptionText(error)));
        _isFallbackEnabled = false;
        setProxyPort(false);
    }
}

// True for failures where another route could help. A reply, a rejected certificate, a cancelled
// request or an oversized reply ends the request on the route where it happened. The final return
// covers values outside the enumerators.
bool NetworkService::isRetryableError(const ClientError& error)
{
    switch (error.type()) {
    case ClientErrorType::connectionTimeout:
    case ClientErrorType::sendTimeout:
    case ClientErrorType::receiveTimeout:
    case ClientErrorType::connectionError:
    case ClientErrorType::unknown:
        return true;
    case ClientErrorType::badCertificate:
    case ClientErrorType::badResponse:
    case ClientErrorType::cancel:
    case ClientErrorType::responseTooLarge:
        return false;
    }
    return false;
}

// Gives the user-facing text for an error. A bad response shows its status, for example 503, or 0
// when the error carries no reply; an oversized reply passes on the error's own message.
QString NetworkService::mapClientError(const ClientError& error)
{
    switch (error.type()) {
    case ClientErrorType::connectionTimeout:
    case ClientErrorType::sendTimeout:
    case ClientErrorType::receiveTimeout:
        return QStringLiteral("请求超时");
    case ClientErrorType::badCertificate:
        return QStringLiteral("未知错误");
    case ClientErrorType::badResponse:
        return QStringLiteral("服务器错误: %1").arg(error.response() ? error.response()->statusCode : 0);
    case ClientErrorType::cancel:
        return QStringLiteral("请求被取消");
    case ClientErrorType::connectionError:
        return QStringLiteral("未知错误");
    case ClientErrorType::unknown:
        return QStringLiteral("网络错误");
    case ClientErrorType::responseTooLarge:
        return error.message();
    }
    return QStringLiteral("网络错误");
}

QString NetworkService::redactFormForLog(const std::optional<FormData>& data)
{
    // An absent form is logged as "null", which keeps it distinguishable from a form that is
    // present but has no fields.
    if (!data)
        return QStringLiteral("null");
    return redaction::pairsForLog(*data);
}

// Percent-encodes names and values separately and joins them in list order. A space becomes %20
// and not a plus sign: the pair ("a b", "1&2") gives a%20b=1%262. The characters in the second
// argument stay unescaped. An absent form and an empty one both give an empty body.
QByteArray NetworkService::encodeForm(const std::optional<FormData>& data)
{
    if (!data || data->isEmpty())
        return {};
    QByteArrayList pairs;
    for (const auto& [key, value] : *data)
        pairs << QUrl::toPercentEncoding(key, "!~*'()") + '=' + QUrl::toPercentEncoding(value, "!~*'()");
    return pairs.join('&');
}

QByteArray NetworkService::encodeJson(const nlohmann::ordered_json& data)
{
    // A string is taken as an already prepared body; dumping it would wrap it in quotes and escape
    // its contents.
    if (data.is_string())
        return QByteArray::fromStdString(data.get<std::string>());
    if (data.is_null())
        return {};
    // With the replace handler, invalid UTF-8 inside a value becomes the replacement character,
    // where the default handler would throw. Keys keep their insertion order.
    return QByteArray::fromStdString(data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Gates the retries of get, post and postFormData; put has a stricter test of its own. For a POST
// the sent check outranks the error type: a time-out that isRetryableError accepts is still
// refused if the request may have left.
bool NetworkService::mayRetry(const ClientError& error, bool idempotent) const
{
    if (!isRetryableError(error))
        return false;
    // A request that may have reached the server is never sent again unless repeating it is harmless.
    if (!idempotent && error.requestMayHaveBeenSent())
        return false;
    // Another route must also be allowed: either configureProxy enabled fallback, or the pre-proxy
    // is forced and the main client has not yet been degraded to direct.
    return _isFallbackEnabled || (LocalProxy::preProxyForced() && !_isDegraded);
}

// Makes the first attempt. Transport errors pass through as ClientError, and an unsuccessful
// status is thrown as badResponse with the reply inside, which get, post and put unpack and
// return: a 404 on a GET is thrown here and still reaches the caller as a 404. With
// anyStatusIsReply, statuses below 600 return directly, so a 401 on a form POST does not trigger
// the logout.
QCoro::Task<HttpResponse> NetworkService::sendOnMain(QString method, QString url, QByteArray body,
                                                     HttpHeaders headers, QString logicalPath,
                                                     bool anyStatusIsReply)
{
    const QString shownUrl = urlForRequestLog(url);
    nlog(QStringLiteral("REQUEST[%1] => PATH: %2").arg(method, shownUrl));
    // The coroutine holds its own client object across the wait, because setTimeouts or init can
    // assign _mainClient while it is suspended.
    const HttpClient client = _mainClient;
    HttpResponse response;
    try {
        response = co_await client.send(method, url, body, headers);
    } catch (const ClientError&) {
        nlog(QStringLiteral("ERROR[null] => PATH: %1").arg(shownUrl));
        throw;
    }
    if (response.isSuccessful() || (anyStatusIsReply && response.statusCode < 600)) {
        nlog(QStringLiteral("RESPONSE[%1] => PATH: %2").arg(response.statusCode).arg(shownUrl));
        co_return response;
    }
    nlog(QStringLiteral("ERROR[%1] => PATH: %2").arg(response.statusCode).arg(shownUrl));
    // Only the content type, cut to 100 characters, and the body size are logged, never the body.
    nlog(QStringLiteral("Error Response: content-type %1, ").arg(response.header(QStringLiteral("content-type")).left(100))
         + bodySizeForLog(response.body.size()));
    if (response.statusCode == 401) {
        // The logical path is preferred because the URL itself may not show the real path; without
        // one, the URL is tested.
        if (!isSignInPath(logicalPath.isEmpty() ? url : logicalPath)) {
            nlog(QStringLiteral("401 Unauthorized - 正在退出登录..."));
            handleUnauthorized();  // runs on its own; the reply still goes back to the caller
        } else {
            nlog(QStringLiteral("401 on auth path, skipping logout"));
        }
    }
    // Read before the reply is moved: the order in which call arguments are evaluated is not
    // fixed, so the message must not depend on response there.
    const int status = response.statusCode;
    throw ClientError(ClientErrorType::badResponse, QStringLiteral("HTTP %1").arg(status), std::move(response));
}

// Logs out first and navigates afterwards; if the logout throws, the navigation is skipped and the
// exception is only logged, since nobody awaits this task.
QCoro::Task<> NetworkService::handleUnauthorized()
{
    // Several requests can get a 401 while the logout is still being awaited, and the logout may
    // itself send one. The flag lets the first run finish and turns the others into no-ops.
    if (_isHandlingUnauthorized)
        co_return;
    _isHandlingUnauthorized = true;
    try {
        if (_logout)
            co_await _logout();
        nlog(QStringLiteral("已退出登录"));
        if (_navigateToLogin && _navigateToLogin())
            nlog(QStringLiteral("已跳转到登录页面"));
    } catch (const std::exception& error) {
        nlog(QStringLiteral("处理 401 错误时发生异常: %1").arg(exceptionText(error)));
    }
    // Reached after success and after a caught exception alike, so a later lost session is handled
    // again.
    _isHandlingUnauthorized = false;
}

QCoro::Task<HttpResponse> NetworkService::get(QString url, HttpHeaders headers, QString logicalPath)
{
    headers = withDefaultContentType(std::move(headers));
    // C++ does not allow co_await inside a catch handler, so the error is copied out and the
    // fallback runs after the try block. The other request methods follow the same pattern.
    std::optional<ClientError> failure;
    try {
        co_return co_await sendOnMain(QStringLiteral("GET"), url, {}, headers, logicalPath, false);
    } catch (const ClientError& error) {
        failure = error;
    }
    // An error that carries a reply means the server answered, so the reply goes to the caller and
    // no other route is tried.
    if (failure->response())
        co_return *failure->response();
    if (mayRetry(*failure, true))
        co_return co_await withFallback(QStringLiteral("GET"), url, {}, headers, *failure);
    throw NetworkException(mapClientError(*failure), failure->requestMayHaveBeenSent(), failure->type());
}

QCoro::Task<HttpResponse> NetworkService::post(QString url, nlohmann::ordered_json data, HttpHeaders headers,
                                               QString logicalPath)
{
    headers = withDefaultContentType(std::move(headers));
    // Encoded once, so the first attempt and every retry send identical bytes.
    const QByteArray body = encodeJson(data);
    std::optional<ClientError> failure;
    try {
        co_return co_await sendOnMain(QStringLiteral("POST"), url, body, headers, logicalPath, false);
    } catch (const ClientError& error) {
        failure = error;
    }
    if (failure->response())
        co_return *failure->response();
    // Passing false limits the retry to requests that certainly never reached the server.
    if (mayRetry(*failure, false))
        co_return co_await withFallback(QStringLiteral("POST"), url, body, headers, *failure);
    throw NetworkException(mapClientError(*failure), failure->requestMayHaveBeenSent(), failure->type());
}

QCoro::Task<HttpResponse> NetworkService::put(QString url, QString data, HttpHeaders headers, QString logicalPath)
{
    headers = withDefaultContentType(std::move(headers));
    const QByteArray body = data.toUtf8();
    std::optional<ClientError> failure;
    try {
        co_return co_await sendOnMain(QStringLiteral("PUT"), url, body, headers, logicalPath, false);
    } catch (const ClientError& error) {
        failure = error;
    }
    if (failure->response())
        co_return *failure->response();
    // PUT has a single alternative: from a forced pre-proxy to a direct connection. It ignores
    // _isFallbackEnabled and tries neither the pre-proxy nor the user's proxy.
    if (LocalProxy::preProxyForced() && !_isDegraded && isRetryableError(*failure)
        && !failure->requestMayHaveBeenSent()) {
        nlog(QStringLiteral("⚠️ PUT 前置代理失败，降级直连..."));
        const Attempt direct = co_await attempt(Route::direct, QStringLiteral("PUT"), url, body, headers);
        // Only a successful reply is taken as grounds to move the main client to direct. Another
        // status is still returned below, but leaves the routing as it was.
        if (direct.response && direct.response->isSuccessful()) {
            degradeToDirect();
            co_return *direct.response;
        }
        nlog(QStringLiteral("⚠️ PUT 直连也失败"));
        if (direct.response)
            co_return *direct.response;  // it reached the server: its answer stands
    }
    throw NetworkException(mapClientError(*failure), failure->requestMayHaveBeenSent(), failure->type());
}

QCoro::Task<HttpResponse> NetworkService::postFormData(QString url, std::optional<FormData> data,
                                                       HttpHeaders headers, QString logicalPath)
{
    flog(QStringLiteral("===== REQUEST START ====="));
    flog(QStringLiteral("URL: %1").arg(urlForRequestLog(url)));
    HttpHeaders all{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
                    {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    // The caller's headers are applied on top of the two defaults.
    for (const auto& [name, value] : headers)
        setHeader(all, name, value);
    const QByteArray body = encodeForm(data);
    flog(QStringLiteral("Data: ") + bodySizeForLog(body.size()));
    std::optional<ClientError> failure;
    try {
        // The last argument makes statuses below 600 ordinary replies, so the catch below sees
        // transport errors and statuses from 600 up; the latter are not retryable.
        HttpResponse response =
            co_await sendOnMain(QStringLiteral("POST"), url, body, all, logicalPath, true);
        flog(QStringLiteral("===== RESPONSE ====="));
        flog(QStringLiteral("Status: %1").arg(response.statusCode));
        co_return response;
    } catch (const ClientError& error) {
        failure = error;
    } catch (const std::exception& error) {
        flog(QStringLiteral("===== REQUEST FAILED ====="));
        flog(QStringLiteral("Error: %1").arg(exceptionText(error)));
        throw;
    }
    if (mayRetry(*failure, false)) {
        // Read once, because the setting may change during the wait; the route, the degradation
        // and the log text below must agree.
        const bool forced = LocalProxy::preProxyForced();
        Attempt retry;
        if (forced) {
            flog(QStringLiteral("前置代理失败，降级直连..."));
            retry = co_await attempt(Route::direct, QStringLiteral("POST"), url, body, all);
        } else {
            flog(QStringLiteral("直连失败，尝试前置代理降级..."));
            retry = co_await attempt(Route::preProxy, QStringLiteral("POST"), url, body, all);
        }
        // Here any status below 600 proves the route works, unlike in withFallback, which wants a
        // successful one. With a forced pre-proxy, a 403 from the direct retry is returned and
        // also degrades the main client.
        if (retry.response && retry.response->statusCode < 600) {
            if (forced)
                degradeToDirect();
            co_return *retry.response;
        }
        flog(forced ? QStringLiteral("直连也失败") : QStringLiteral("前置代理也失败"));
    }
    flog(QStringLiteral("===== REQUEST FAILED ====="));
    flog(QStringLiteral("Error: %1").arg(failure->text()));
    // Callers of this method get the ClientError itself, whereas get, post and put convert it to a
    // NetworkException.
    throw *failure;
}

// Runs one route and turns its exceptions into data, so the callers can inspect the outcome and
// decide about the next route. A 502 reply gives a response, the error text "HTTP 502", no
// clientError and mayHaveBeenSent = true.
QCoro::Task<NetworkService::Attempt> NetworkService::attempt(Route route, QString method, QString url,
                                                             QByteArray body, HttpHeaders headers)
{
    Attempt result;
    try {
        switch (route) {
        case Route::direct:
            result.response = co_await requestDirect(method, url, body, headers);
            break;
        case Route::preProxy:
            result.response = co_await requestViaPreProxy(method, url, body, headers);
            break;
        case Route::userProxy:
            result.response = co_await requestViaUserProxy(method, url, body, headers);
            break;
        }
        result.mayHaveBeenSent = true;
        if (!result.response->isSuccessful())
            result.error = QStringLiteral("HTTP %1").arg(result.response->statusCode);
    } catch (const ClientError& error) {
        result.clientError = error;
        result.error = error.text();
        result.mayHaveBeenSent = error.requestMayHaveBeenSent();
    } catch (const std::exception& error) {
        // A pre-proxy that did not start: nothing was sent.
        result.error = exceptionText(error);
        result.mayHaveBeenSent = false;
    }
    co_return result;
}

// Walks the remaining routes after the main client failed: direct and then the user's proxy when
// the pre-proxy is forced, otherwise the pre-proxy and then the user's proxy. The first successful
// reply wins. A GET moves on after an unsuccessful reply, while a POST stops as soon as an attempt
// may have reached the server. Callers check mayRetry first.
QCoro::Task<HttpResponse> NetworkService::withFallback(QString method, QString url, QByteArray body,
                                                       HttpHeaders headers, ClientError error)
{
    const bool idempotent = isIdempotent(method);
    // Collects over all attempts whether the server may have seen the request, and goes into the
    // final exception.
    bool anySent = error.requestMayHaveBeenSent();
    // After a failed attempt: a request that may have reached the server ends the chain, and its reply
    // (any status) stands.
    auto stopsChain = [&](const Attempt& attempt) { return !idempotent && attempt.mayHaveBeenSent; };
    // Called only after stopsChain has matched, which is why the exceptions state outright that
    // the request may have been sent.
    auto finish = [&](const Attempt& attempt) -> HttpResponse {
        if (attempt.response)
            return *attempt.response;
        if (attempt.clientError)
            throw NetworkException(mapClientError(*attempt.clientError), true, attempt.clientError->type());
        throw NetworkException(attempt.error, true);
    };

    if (LocalProxy::preProxyForced()) {
        nlog(QStringLiteral("⚠️ 前置代理请求失败: %1").arg(error.message()));
        nlog(QStringLiteral("🔄 降级: 尝试直连..."));
        const Attempt direct = co_await attempt(Route::direct, method, url, body, headers);
        anySent = anySent || direct.mayHaveBeenSent;
        if (direct.response && direct.response->isSuccessful()) {
            nlog(QStringLiteral("✅ 直连成功"));
            degradeToDirect();
            co_return *direct.response;
        }
        nlog(QStringLiteral("⚠️ 直连也失败: %1").arg(direct.error));
        if (stopsChain(direct))
            co_return finish(direct);
    } else {
        nlog(QStringLiteral("⚠️ 直连失败: %1").arg(error.message()));
        nlog(QStringLiteral("🔄 尝试前置代理..."));
        const Attempt viaPreProxy = co_await attempt(Route::preProxy, method, url, body, headers);
        anySent = anySent || viaPreProxy.mayHaveBeenSent;
        if (viaPreProxy.response && viaPreProxy.response->isSuccessful()) {
            nlog(QStringLiteral("✅ 前置代理成功"));
            // The routing is left alone, so the next request tries the main client's direct route
            // first again.
            co_return *viaPreProxy.response;
        }
        nlog(QStringLiteral("⚠️ 前置代理失败: %1").arg(viaPreProxy.error));
        if (stopsChain(viaPreProxy))
            co_return finish(viaPreProxy);
    }

    // The user's proxy is used only if it is already running; this chain does not start it.
    if (LocalProxy::userProxyRunning()) {
        nlog(QStringLiteral("🔄 尝试用户代理..."));
        const Attempt viaUserProxy = co_await attempt(Route::userProxy, method, url, body, headers);
        anySent = anySent || viaUserProxy.mayHaveBeenSent;
        if (viaUserProxy.response && viaUserProxy.response->isSuccessful()) {
            nlog(QStringLiteral("✅ 用户代理成功"));
            co_return *viaUserProxy.response;
        }
        nlog(QStringLiteral("❌ 用户代理也失败: %1").arg(viaUserProxy.error));
        if (stopsChain(viaUserProxy))
            co_return finish(viaUserProxy);
    } else {
        nlog(QStringLiteral("⚠️ 用户代理未运行，跳过"));
    }

    nlog(QStringLiteral("❌ 所有网络方式都失败"));
    throw ConnectionFailedException(QStringLiteral("网络连接失败"),
                                    QStringLiteral("无法连接到服务器。请检查网络设置，或尝试更新应用。"), anySent);
}

QCoro::Task<HttpResponse> NetworkService::requestDirect(QString method, QString url, QByteArray body,
                                                        HttpHeaders headers)
{
    // A client of its own without a proxy port, so the retry leaves the main client's route
    // untouched.
    HttpClient client(clientOptions());
    nlog(QStringLiteral("🔗 降级直连（无代理）"));
    co_return co_await client.send(method, url, body, headers);
}

QCoro::Task<HttpResponse> NetworkService::requestViaPreProxy(QString method, QString url, QByteArray body,
                                                             HttpHeaders headers)
{
    nlog(QStringLiteral("🔄 Fallback: 尝试通过前置代理重试..."));
    if (!LocalProxy::preProxyRunning()) {
        nlog(QStringLiteral("⏳ 内核未就绪，尝试启动..."));
        const bool started = co_await LocalProxy::startPreProxy();
        // attempt catches this and records that nothing was sent, which lets even a POST go on to
        // the next route.
        if (!started)
            throw std::runtime_error("前置代理启动失败");
    }
    // While the core holds the user's configuration a start leaves it alone, and its mixed port
    // carries the request, as on the main route.
    const int port = LocalProxy::preProxyServingPort();
    HttpClient client(clientOptions());
    client.setProxyPort(port);
    nlog(QStringLiteral("🔗 Fallback 使用代理: 127.0.0.1:%1").arg(port));
    co_return co_await client.send(method, url, body, headers);
}

QCoro::Task<HttpResponse> NetworkService::requestViaUserProxy(QString method, QString url, QByteArray body,
                                                              HttpHeaders headers)
{
    nlog(QStringLiteral("🔄 通过用户代理重试..."));
    const int port = LocalProxy::mixedPort();
    HttpClient client(clientOptions());
    client.setProxyPort(port);
    nlog(QStringLiteral("🔗 用户代理: 127.0.0.1:%1").arg(port));
    co_return co_await client.send(method, url, body, headers);
}

// Moves the main client to direct after a direct retry has worked where the forced pre-proxy
// failed, and starts probing for recovery.
void NetworkService::degradeToDirect()
{
    // Requests failing at the same time can all arrive here; without this return each would
    // restart the timer and push the next probe further away.
    if (_isDegraded)
        return;
    _isDegraded = true;
    nlog(QStringLiteral("⚠️ 前置代理已降级为直连，启动健康检查..."));
    setProxyPort(false);
    startHealthCheck();
}

void NetworkService::startHealthCheck()
{
    // Replaces any earlier timer, so at most one is held at a time.
    stopHealthCheck();
    _healthCheckTimer = Clock::instance().createTimer();
    connect(_healthCheckTimer.get(), &ClockTimer::timeout, this, [this] { healthCheck(); });  // not awaited
    _healthCheckTimer->start(std::chrono::seconds(10), false);
}

// One probe through the pre-proxy. If the core is not serving or the probe fails, it changes
// nothing and the state stays degraded; it does not start the core.
QCoro::Task<> NetworkService::healthCheck()
{
    if (!LocalProxy::preProxyServing()) {
        nlog(QStringLiteral("🔍 健康检查: 前置代理内核未运行"));
        co_return;
    }
    // Uses its own shorter limits, 5 seconds by default against 60 for normal requests, so a dead
    // proxy does not hold a probe for long.
    HttpClientOptions options;
    options.connectTimeout = _healthTimeout;
    options.receiveTimeout = _healthTimeout;
    HttpClient client(options);
    client.setProxyPort(LocalProxy::preProxyServingPort());
    bool recovered = false;
    try {
        const HttpResponse response = co_await client.send(QStringLiteral("GET"), _healthCheckUrl, {}, {});
        recovered = response.isSuccessful();
    } catch (const std::exception&) {
        recovered = false;
    }
    if (!recovered) {
        nlog(QStringLiteral("🔍 健康检查: 前置代理仍不可用"));
        co_return;
    }
    // Clearing the flag lets a later failure degrade again, since degradeToDirect returns early
    // while it is set. The port is chosen anew, so the main client may come back on the user's
    // port if the core has become ready in the meantime.
    _isDegraded = false;
    stopHealthCheck();
    setProxyPort(true, preferredProxyPort(true));
}

}  // namespace app
