/*
 * Sends panel requests and turns the replies into results or user-facing texts. get and post hand
 * a SendPlan to one retry loop, which builds the headers once, sends to the current endpoint and
 * asks shouldFailover or the configuration to switch before it tries again; postForm sends once.
 * The retry rules differ by method: a GET may be repeated, while a POST is repeated only where
 * nothing shows that the panel may have run it. Reply handlers then decode the JSON and fall back
 * to texts by status. The endpoint lives in AppConfigService and the User-Agent in a file-wide
 * cache, so both are shared by all BaseApi objects.
 */
#include "panel/base_api.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/middleware.h"
#include "panel/network_exceptions.h"
#include "panel/token_service.h"
#include "platform/app_info.h"
#include "platform/bounded_json.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace app {

namespace {

void blog(const QString& message)
{
    logLine(u"BaseApi", message);
}

// Filled by userAgent() on success, read by userAgentSync() and emptied by resetUserAgent(). It
// stays empty while only the fallback text has been handed out.
std::optional<QString> cachedUserAgent;

// The text form of a JSON value as the panel's messages are shown: strings as they are, maps as
// "{key: value}", lists as "[a, b]". Branches deeper than the walk bound read "[TOO DEEP]".
QString plainText(const BaseApi::Json& value, int depth = 0)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QStringLiteral("null");
    // Only containers are cut off, which bounds the recursion on a deeply nested reply; a plain
    // value at the same depth is still written out.
    if ((value.is_object() || value.is_array()) && depth >= redaction::kMaxWalkDepth)
        return QString::fromLatin1(redaction::kTooDeep);
    if (value.is_object()) {
        QStringList parts;
        for (auto it = value.begin(); it != value.end(); ++it)
            parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + plainText(it.value(), depth + 1);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList parts;
        for (const auto& item : value)
            parts << plainText(item, depth + 1);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // What is left are numbers and booleans, written as in JSON, such as 12 or true.
    return QString::fromStdString(value.dump());
}

// A map as "{key: value}" with the values of sensitive keys written as "[REDACTED]", at any depth.
QString redactedText(const BaseApi::Json& value)
{
    // Redaction has to come before flattening, because it works on keys, which are mere text
    // afterwards.
    return plainText(redaction::redactJson(value));
}

// A reply described without its body: for replies whose body is not logged.
QString replySummary(const HttpResponse& response)
{
    const QString type = response.header(QStringLiteral("content-type"));
    return QStringLiteral("status %1, content-type %2, %3 bytes")
        .arg(response.statusCode)
        .arg(type.isEmpty() ? QStringLiteral("(none)") : type.left(100))
        .arg(response.body.size());
}

// A member as text, absent when missing or null. Throws when the value is not an object.
std::optional<QString> memberText(const BaseApi::Json& json, const char* name)
{
    // find() on an array or a number would just report "not found", so without this check such a
    // reply would pass for an object without the member. The reply handlers catch the throw and
    // use a text of their own.
    if (!json.is_object())
        throw std::invalid_argument("reply is not a JSON object");
    const auto it = json.find(name);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    // A member need not be a string: for "errors" holding {"email": ["taken"]} the result is
    // "{email: [taken]}".
    return plainText(*it);
}

// A CDN status that says the origin was never connected to: the request never reached the panel.
bool originNotReached(int status)
{
    // A CDN's own answers when it could not open a connection to the origin at all: refused (521),
    // connect time-out (522), unreachable (523), failed TLS handshake (525), bad origin certificate (526).
    // Not 520 or 524: the origin had the request and may have acted on it.
    return status == 521 || status == 522 || status == 523 || status == 525 || status == 526;
}

// A reply that proves the panel never took the request in, so that sending it to another endpoint
// cannot repeat what it does: an HTML (not JSON) 404 or 405, a CDN page saying that it could not reach
// the origin, or a status-200 error page of a refusal at the edge (403, 404, 405).
bool neverReachedPanel(const HttpResponse& response)
{
    if (BaseApi::isJsonResponse(response))
        return false;  // the panel itself (or something speaking for it) answered
    const int status = response.statusCode;
    if (status == 404 || status == 405 || originNotReached(status))
        return true;
    // isCdnErrorPage accepts status 200 only, so the remaining failing statuses, such as 502 or
    // 520, end here as "may have reached the panel".
    if (!BaseApi::isCdnErrorPage(response))
        return false;
    // An error page served with status 200: only a refusal at the edge proves that nothing went on to
    // the panel. A gateway error or time-out page may stand for a request the panel did run.
    const QString lower = response.text().toLower();
    // The code must be followed by white space: "<title>404 Not Found" matches, while
    // "<title>404</title>" does not and is left to the word search below.
    static const QRegularExpression refusedTitle(QStringLiteral("<title>\\s*(403|404|405)\\s"));
    static const QRegularExpression gatewayTitle(QStringLiteral("<title>\\s*(502|503|504)\\s"));
    if (gatewayTitle.match(lower).hasMatch())
        return false;
    if (refusedTitle.match(lower).hasMatch())
        return true;
    const bool refused = lower.contains(QStringLiteral("forbidden")) || lower.contains(QStringLiteral("not found"))
        || lower.contains(QStringLiteral("not allowed"));
    const bool gateway = lower.contains(QStringLiteral("bad gateway"))
        || lower.contains(QStringLiteral("service unavailable")) || lower.contains(QStringLiteral("gateway time"));
    // With wording of both kinds on the page the answer is no, which keeps a POST from being sent
    // twice.
    return refused && !gateway;
}

// Everything one request needs, held by value, so that the coroutine owns its path and body while
// it is suspended.
struct SendPlan {
    QString method;
    QString path;
    std::optional<BaseApi::Json> data;
    bool withAuth = true;
};

// Takes pointers to the two services and not the BaseApi, so the BaseApi object may go away while
// the request runs. The services themselves must outlive the task.
QCoro::Task<HttpResponse> sendWithFailover(SendPlan plan, NetworkService* network, TokenService* tokens)
{
    const bool isGet = plan.method == u"GET";
    const QString tag = isGet ? QStringLiteral("BaseApi.GET") : QStringLiteral("BaseApi.post");
    const QString requestPath = Middleware::encryptPath(plan.path);
    // The body is encoded here just to learn its size for the log; network->post gets the JSON
    // value itself.
    const qsizetype requestSize = isGet ? 0 : NetworkService::encodeJson(plan.data.value_or(BaseApi::Json())).size();
    HttpHeaders headers;
    if (plan.withAuth)
        headers = co_await BaseApi::authHeadersWith(*tokens, {});
    else
        headers = BaseApi::jsonHeaders();
    auto& config = AppConfigService::instance();
    const int urlCount = int(config.apiUrls().size());
    // The index of the last try, not the number of tries. No URL or one URL gives 0 and so one
    // try, three URLs give 2 and three tries, ten URLs are capped at 3 and four tries.
    const int lastAttempt = std::min(std::max(urlCount - 1, 0), 3);
    for (int attempt = 0; attempt <= lastAttempt; ++attempt) {
        // Read afresh on each try, since a switch changes it. No co_await lies between this and
        // buildUrl, so base names the endpoint this request goes to, and it is later reported as
        // the failed one.
        const QString base = config.currentApiUrl();
        const QString url = BaseApi::buildUrl(requestPath);
        logLine(tag, QStringLiteral("URL: %1").arg(urlForRequestLog(url))
                         + (attempt > 0 ? QStringLiteral(" (重试 #%1)").arg(attempt) : QString()));
        logLine(tag, QStringLiteral("Headers: %1").arg(BaseApi::redactHeadersForLog(headers)));
        if (!isGet)
            logLine(tag, QStringLiteral("Data: ") + bodySizeForLog(requestSize));
        std::optional<HttpResponse> reply;
        // Keeps the exception beyond the catch, so that the switch is decided in one place and the
        // caller still receives the original exception if there is none.
        std::exception_ptr failure;
        QString failureText;
        // Starts as true, so an exception that says nothing about sending counts as "maybe sent"
        // and holds back a POST.
        bool mayHaveBeenSent = true;
        try {
            if (isGet)
                reply = co_await network->get(url, headers, plan.path);
            else
                reply = co_await network->post(url, plan.data.value_or(BaseApi::Json()), headers, plan.path);
        } catch (const TransportException& error) {
            failure = std::current_exception();
            failureText = error.text();
            mayHaveBeenSent = error.requestMayHaveBeenSent();
        } catch (const std::exception& error) {
            failure = std::current_exception();
            failureText = QString::fromUtf8(error.what());
        }
        const bool more = attempt < lastAttempt;
        if (reply) {
            // A GET may be sent again elsewhere after any failing reply; a POST only after a reply that
            // shows the panel never took it in, so that nothing runs twice.
            const bool mayMove = isGet || neverReachedPanel(*reply);
            // The order of the conditions matters: shouldFailover switches the endpoint as a side
            // effect, so it must be asked last, once a further try is possible and allowed.
            if (more && mayMove && BaseApi::shouldFailover(*reply, base))
                continue;
            // A failing reply is returned like a good one; judging the status is left to the
            // response handlers.
            co_return *reply;
        }
        // A POST moves on only when it certainly never left, so that nothing runs twice.
        if (more && (isGet || !mayHaveBeenSent) && config.hasMultipleApiUrls()) {
            if (const std::optional<QString> next = config.switchToNextApiEndpoint(base)) {
                blog(QStringLiteral("⚠️ 连接失败 (%1)，自动切换到: %2").arg(failureText, *next));
                continue;
            }
        }
        // Without a reply one of the two catches has run, so failure is set here.
        std::rethrow_exception(failure);
    }
    throw NetworkException(QStringLiteral("网络错误"));  // not reached: the last attempt returns or throws
}

}  // namespace

BaseApi::BaseApi(NetworkService& networkService, TokenService& tokenService)
    : _networkService(&networkService), _tokenService(&tokenService)
{
}

QCoro::Task<HttpResponse> BaseApi::get(QString path, bool withAuth)
{
    return sendWithFailover(SendPlan{QStringLiteral("GET"), std::move(path), std::nullopt, withAuth}, _networkService,
                            _tokenService);
}

QCoro::Task<HttpResponse> BaseApi::post(QString path, Json data, bool withAuth)
{
    return sendWithFailover(SendPlan{QStringLiteral("POST"), std::move(path), std::move(data), withAuth},
                            _networkService, _tokenService);
}

QCoro::Task<HttpResponse> BaseApi::postForm(QString path, FormData data, HttpHeaders extraHeaders)
{
    // Both pointers are copied before the first co_await, so nothing after it needs the object
    // itself.
    NetworkService* network = _networkService;
    TokenService* tokens = _tokenService;
    // Fixed before the headers are awaited, so an endpoint switch during that wait does not affect
    // this request.
    const QString url = buildUrl(Middleware::encryptPath(path));
    HttpHeaders headers = co_await authHeadersWith(*tokens, extraHeaders);
    // Has to follow authHeadersWith, which starts from the JSON content type.
    setHeader(headers, QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    logLine(u"BaseApi.postForm", QStringLiteral("URL: %1").arg(urlForRequestLog(url)));
    logLine(u"BaseApi.postForm", QStringLiteral("Headers: %1").arg(redactHeadersForLog(headers)));
    logLine(u"BaseApi.postForm", QStringLiteral("Data: ") + bodySizeForLog(NetworkService::encodeForm(data).size()));
    co_return co_await network->postFormData(url, data, headers, path);
}

// Uses the endpoint current at the time of the call. A slash is dropped from the base and added to
// the path as needed: "host/" and "x" give "host/x", as do "host" and "/x".
QString BaseApi::buildUrl(const QString& path)
{
    QString base = AppConfigService::instance().currentApiUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

bool BaseApi::isJsonResponse(const HttpResponse& response)
{
    // A substring test, so a charset after the type, as in "application/json; charset=utf-8", does
    // no harm.
    return response.header(QStringLiteral("content-type")).contains(QStringLiteral("application/json"));
}

bool BaseApi::isCdnErrorPage(const HttpResponse& response)
{
    if (response.statusCode != 200 || isJsonResponse(response))
        return false;
    const QString body = response.text();
    // Error pages are short; a longer page is taken for real content.
    if (body.size() > 2048)
        return false;
    const QString lower = body.toLower();
    if (!lower.contains(QStringLiteral("<html")))
        return false;
    static const QRegularExpression titleCode(QStringLiteral("<title>\\s*(403|404|405|502|503|504)\\s"));
    if (titleCode.match(lower).hasMatch())
        return true;
    const bool server = lower.contains(QStringLiteral("nginx")) || lower.contains(QStringLiteral("cloudflare"))
        || lower.contains(QStringLiteral("<center>"));
    const bool error = lower.contains(QStringLiteral("forbidden")) || lower.contains(QStringLiteral("not found"))
        || lower.contains(QStringLiteral("not allowed")) || lower.contains(QStringLiteral("bad gateway"))
        || lower.contains(QStringLiteral("service unavailable"));
    // Without a code in the title, one sign alone is not enough: a page that says "not found" but
    // has no nginx, cloudflare or <center> mark is not counted.
    return server && error;
}

bool BaseApi::shouldFailover(const HttpResponse& response, std::optional<QString> failedBaseUrl)
{
    const int status = response.statusCode;
    // 500, 520 and 524 are not in this list, so such a reply stays on its endpoint even for a GET.
    const bool badStatus = status == 404 || status == 405 || status == 502 || status == 503 || status == 504
        || originNotReached(status);
    const bool cdnPage = isCdnErrorPage(response);
    if (!badStatus && !cdnPage)
        return false;
    auto& config = AppConfigService::instance();
    if (!config.hasMultipleApiUrls())
        return false;
    // A JSON body means that the panel answered: its own 404 or 503 is a result to show, not a
    // dead endpoint.
    if (!cdnPage && isJsonResponse(response))
        return false;
    // Comes after all the checks because it changes the shared endpoint. True therefore means that
    // the switch is done and the caller has only to send again.
    const std::optional<QString> next = config.switchToNextApiEndpoint(failedBaseUrl);
    if (!next)
        return false;
    const QString reason = cdnPage ? QStringLiteral("CDN 错误页面 (HTTP 200 但返回 HTML 错误)")
                                   : QStringLiteral("HTTP %1").arg(status);
    blog(QStringLiteral("⚠️ 端点故障 (%1)，已切换到: %2").arg(reason, *next));
    return true;
}

BaseApi::Json BaseApi::decodeJson(const HttpResponse& response)
{
    try {
        return BoundedJson::parse(response.text());
    } catch (const BoundedJson::ParseError& error) {
        blog(QStringLiteral("JSON decode error: %1").arg(error.text()));
        // Callers get one fixed text for any parse error; the parser's details go into the log
        // above.
        throw FormatException("Invalid JSON response");
    }
}

void BaseApi::logResponseBody(const HttpResponse& response)
{
    // No body goes into the log, not even redacted: replies carry what users wrote to support.
    if (isJsonResponse(response)) {
        blog(QStringLiteral("Response: %1").arg(replySummary(response)));
        return;
    }
    // A non-JSON reply with status 200 is not logged here; in handleResponse it still goes to
    // decodeJson, which logs it if it does not parse.
    if (response.statusCode != 200)
        blog(QStringLiteral("Non-JSON Error Response: %1").arg(replySummary(response)));
}

void BaseApi::logParseError(const std::exception& error)
{
    blog(QStringLiteral("Parse response error: %1").arg(QString::fromUtf8(error.what())));
}

void BaseApi::logNonJsonFailure(int status, const QString& text)
{
    blog(QStringLiteral("HTTP %1 (non-JSON response): %2").arg(status).arg(text));
}

// The panel's own message comes first for every status. A missing or null message gives way to a
// fixed text, and for 422 to "errors" before that.
QString BaseApi::failureText(const Json& json, int status, const QString& operationName)
{
    const std::optional<QString> message = memberText(json, "message");
    if (status == 401 || status == 403)
        return message.value_or(QStringLiteral("登录已过期，请重新登录"));
    if (status == 422) {
        if (message)
            return *message;
        if (const auto errors = memberText(json, "errors"))
            return *errors;
        return QStringLiteral("验证失败");
    }
    return message.value_or(httpStatusMessage(status, operationName));
}

QString BaseApi::invalidDataText(const QString& operationName)
{
    const QString text = QStringLiteral("服务器返回了无效的数据格式");
    return operationName.isEmpty() ? text : operationName + QStringLiteral("失败：") + text;
}

std::optional<QString> BaseApi::dataFalseFailure(const Json& json, const QString& operationName)
{
    // The panel says no with {"data": false}: that is a failure, never a success.
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find("data");
    // Only a boolean false is a refusal: a missing "data", null, 0 or an empty list passes as no
    // refusal.
    if (it == json.end() || !it->is_boolean() || it->get<bool>())
        return std::nullopt;
    // An empty message would show the user nothing, so it too gives way to the fixed text.
    if (auto message = memberText(json, "message"); message && !message->isEmpty())
        return message;
    return operationName.isEmpty() ? QStringLiteral("操作失败") : operationName + QStringLiteral("失败");
}

ApiResult<bool> BaseApi::handleBoolResponse(const HttpResponse& response, const QString& operationName)
{
    const int status = response.statusCode;
    const bool successStatus = status >= 200 && status <= 299;
    // A 2xx reply is parsed whatever its content type says, while a failing one is parsed only
    // when marked as JSON.
    if (!successStatus && !isJsonResponse(response))
        return ApiResult<bool>::failure(httpStatusMessage(status, operationName), status);
    try {
        const Json json = decodeJson(response);
        // Status 200 is the one way to success, and any JSON without a refusal will do, even {}.
        // Another 2xx, such as 201, goes on to the failure below.
        if (status == 200) {
            if (auto refused = dataFalseFailure(json, operationName))
                return ApiResult<bool>::failure(*refused, status);
            return ApiResult<bool>::ok(true);
        }
        const std::optional<QString> message = memberText(json, "message");
        return ApiResult<bool>::failure(message.value_or(httpStatusMessage(status, operationName)), status);
    } catch (const std::exception&) {
        // Both undecodable bodies and JSON that is not an object can land here. A 500 keeps its
        // status text; a 2xx is reported as invalid data, since its status text would mislead.
        if (!successStatus)
            return ApiResult<bool>::failure(httpStatusMessage(status, operationName), status);
        return ApiResult<bool>::failure(invalidDataText(operationName), status);
    }
}

QString BaseApi::httpStatusText(int status)
{
    switch (status) {
    case 400: return QStringLiteral("请求参数错误");
    case 401:
    case 403: return QStringLiteral("登录已过期，请重新登录");
    case 404: return QStringLiteral("接口不存在，请检查服务器配置");
    case 405: return QStringLiteral("请求方式不被允许，请检查服务器配置");
    case 408: return QStringLiteral("请求超时，请稍后再试");
    case 429: return QStringLiteral("请求过于频繁，请稍后再试");
    case 500: return QStringLiteral("服务器内部错误");
    case 502: return QStringLiteral("服务器网关错误，请稍后再试");
    case 503: return QStringLiteral("服务器维护中，请稍后再试");
    case 504: return QStringLiteral("服务器响应超时，请稍后再试");
    default: break;
    }
    // Takes in every unlisted status below 500: 418 gives "请求失败 (418)", while 520 goes to the
    // server text below.
    if (status < 500)
        return QStringLiteral("请求失败 (%1)").arg(status);
    return QStringLiteral("服务器错误 (%1)，请稍后再试").arg(status);
}

// With the operation "获取面板配置" and status 404 this gives "获取面板配置失败：接口不存在，请检查服务器配置".
QString BaseApi::httpStatusMessage(int status, const QString& operationName)
{
    const QString text = httpStatusText(status);
    return operationName.isEmpty() ? text : operationName + QStringLiteral("失败：") + text;
}

HttpHeaders BaseApi::jsonHeaders()
{
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                        {QStringLiteral("Accept"), QStringLiteral("application/json")},
                        {QStringLiteral("User-Agent"), userAgentSync()}};
    for (const auto& [name, value] : Middleware::ivHeader())
        setHeader(headers, name, value);
    return headers;
}

QCoro::Task<HttpHeaders> BaseApi::authHeaders(HttpHeaders extraHeaders) const
{
    return authHeadersWith(*_tokenService, std::move(extraHeaders));
}

QCoro::Task<HttpHeaders> BaseApi::authHeadersWith(TokenService& tokenService, HttpHeaders extraHeaders)
{
    // Only the address is kept across the awaits below, so the token service must outlive the
    // task.
    TokenService* tokens = &tokenService;
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                        {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    setHeader(headers, QStringLiteral("User-Agent"), co_await userAgent());
    for (const auto& [name, value] : Middleware::ivHeader())
        setHeader(headers, name, value);
    for (const auto& [name, value] : co_await tokens->authHeader())
        setHeader(headers, name, value);
    // Set last, after the defaults, the IV pair and the token, so that the caller has the final
    // word on a header.
    for (const auto& [name, value] : extraHeaders)
        setHeader(headers, name, value);
    co_return headers;
}

QCoro::Task<QString> BaseApi::userAgent()
{
    if (cachedUserAgent)
        co_return QString(*cachedUserAgent);  // a copy: the task moves what it is given
    try {
        const QString version = AppInfo::current().version;
        // Caught just below, so an empty version takes the same path to the fallback as a failing
        // call.
        if (version.isEmpty())
            throw std::runtime_error("application version unavailable");
        const QString product = QSysInfo::prettyProductName();
        QString ua = AppInfo::appLabel() + QLatin1Char('/') + version + QStringLiteral(" (Windows; ") + product
            + QLatin1Char(')');
        const std::optional<QString> suffix = AppConfigService::instance().customUserAgent();
        if (suffix && !suffix->isEmpty())
            ua += QLatin1Char(' ') + *suffix;
        // From here on a changed custom suffix has no effect until resetUserAgent() is called.
        cachedUserAgent = ua;
        blog(QStringLiteral("User-Agent: %1").arg(ua));
        co_return ua;
    } catch (const std::exception& error) {
        blog(QStringLiteral("Failed to get User-Agent: %1").arg(QString::fromUtf8(error.what())));
        // Not put into the cache, so the next call tries again to build the full text.
        co_return AppInfo::appLabel() + QStringLiteral("/1.0.0");
    }
}

QString BaseApi::userAgentSync()
{
    return cachedUserAgent.value_or(AppInfo::appLabel() + QStringLiteral("/1.0.0"));
}

void BaseApi::resetUserAgent()
{
    cachedUserAgent.reset();
}

QString BaseApi::redactForLog(const std::optional<Json>& value)
{
    if (!value || value->is_null())
        return QStringLiteral("null");
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    return redactedText(*value);
}

QString BaseApi::redactHeadersForLog(const HttpHeaders& headers)
{
    // No character of the path-encryption IV goes into the log either.
    HttpHeaders shown = headers;
    // Changes the copy only; the headers to be sent keep their IV. Names are compared without
    // regard to case, as HTTP treats them.
    for (auto& [name, value] : shown) {
        if (name.compare(u"x-iv", Qt::CaseInsensitive) == 0)
            value = QString::fromLatin1(redaction::kRedacted);
    }
    return redaction::pairsForLog(shown);
}

QString BaseApi::redactCookieForLog(const std::optional<QString>& cookie)
{
    // An absent cookie is handled like an empty one.
    return redaction::cookieForLog(cookie.value_or(QString()));
}

QString BaseApi::redactSspanelDataForLog(const std::optional<FormData>& data)
{
    if (!data)
        return QStringLiteral("null");
    return redaction::pairsForLog(*data);
}

}  // namespace app
