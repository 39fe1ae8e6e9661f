/*
 * Sends form-encoded requests to the panel with the stored session cookie and turns the replies
 * into either a payload or a text for the user. A request reads the base URL and cookie afresh,
 * logs the cookie in redacted form and the body as a size, awaits the network service and hands
 * back the raw response. Reading that response is a separate step: check() tests status, empty
 * body, HTML and "ret" in that order, and what it throws on malformed JSON becomes invalidDataText
 * in handleResponse. extractCookies goes the other way and makes a cookie value out of a
 * response's headers.
 */
#include "panel/sspanel_metron_base_api.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/token_service.h"
#include "platform/bounded_json.h"

namespace app {

namespace {

void blog(const QString& line)
{
    logLine(u"SSPanelMetronBaseApi", line);
}

// extractCookies compares these with the lower-cased cookie name, so an entry has to be lower case
// to match. Cookies not listed here are dropped.
const QStringList retainedCookieNames{QStringLiteral("phpsessid"), QStringLiteral("uid"),
                                      QStringLiteral("email"),     QStringLiteral("key"),
                                      QStringLiteral("ip"),        QStringLiteral("expire_in")};

}  // namespace

const QString SSPanelMetronBaseApi::invalidDataText = QStringLiteral("服务器返回了无效的数据格式");

SSPanelMetronBaseApi::SSPanelMetronBaseApi(NetworkService& networkService)
    : _networkService(&networkService)
{
}

// The cookie is read from TokenService on every call, so a change of the stored session reaches
// the next request without any object being rebuilt.
HttpHeaders SSPanelMetronBaseApi::headers()
{
    HttpHeaders result{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                       {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
    if (const auto& cookie = TokenService::instance().sspanelCookie())
        result.append({QStringLiteral("Cookie"), *cookie});
    return result;
}

QCoro::Task<HttpResponse> SSPanelMetronBaseApi::get(QString path, HttpHeaders extraHeaders)
{
    // The URL and the headers are fixed in locals before the await, so a change of API URL or
    // cookie while the request is in flight does not affect it.
    const QString url = AppConfigService::instance().currentApiUrl() + path;
    HttpHeaders all = headers();
    for (const auto& [name, value] : extraHeaders)
        setHeader(all, name, value);
    blog(QStringLiteral("GET ") + urlForRequestLog(url));
    blog(QStringLiteral("Cookie: ") + redaction::cookieForLog(findHeader(all, QStringLiteral("Cookie")).value_or(QString())));
    HttpResponse response = co_await _networkService->get(url, all);
    blog(QStringLiteral("Response: ") + replyForLog(response));
    co_return response;
}

QCoro::Task<HttpResponse> SSPanelMetronBaseApi::post(QString path, std::optional<FormData> data)
{
    const QString url = AppConfigService::instance().currentApiUrl() + path;
    const HttpHeaders all = headers();
    blog(QStringLiteral("POST ") + urlForRequestLog(url));
    blog(QStringLiteral("Cookie: ") + redaction::cookieForLog(findHeader(all, QStringLiteral("Cookie")).value_or(QString())));
    // The form is encoded here just to measure it. Its values can include passwords, so the log
    // gets the size and not the text.
    blog(QStringLiteral("Data: ") + bodySizeForLog(NetworkService::encodeForm(data).size()));
    HttpResponse response = co_await _networkService->postFormData(url, data, all);
    blog(QStringLiteral("Response: ") + replyForLog(response));
    co_return response;
}

QCoro::Task<HttpResponse> SSPanelMetronBaseApi::put(QString path, FormData data)
{
    const QString url = AppConfigService::instance().currentApiUrl() + path;
    const HttpHeaders all = headers();
    blog(QStringLiteral("PUT ") + urlForRequestLog(url));
    blog(QStringLiteral("Cookie: ") + redaction::cookieForLog(findHeader(all, QStringLiteral("Cookie")).value_or(QString())));
    // NetworkService::put takes a string body, so the form is encoded here. Latin-1 maps each byte
    // to one character, which keeps the logged size equal to the byte count.
    const QString body = QString::fromLatin1(NetworkService::encodeForm(data));
    blog(QStringLiteral("Data: ") + bodySizeForLog(body.size()));
    HttpResponse response = co_await _networkService->put(url, body, all);
    blog(QStringLiteral("Response: ") + replyForLog(response));
    co_return response;
}

bool SSPanelMetronBaseApi::isHtmlPage(const QString& body)
{
    qsizetype start = 0;
    while (start < body.size() && body[start].isSpace())
        ++start;
    // A view spares a copy of the body. An empty or all-blank body leaves an empty rest and gives
    // false.
    const QStringView rest = QStringView(body).mid(start);
    return rest.startsWith(QLatin1String("<!DOCTYPE")) || rest.startsWith(QLatin1String("<html"));
}

QString SSPanelMetronBaseApi::statusText(int status)
{
    switch (status) {
    case 401:
    case 403: return QStringLiteral("登录已过期，请重新登录");
    case 404: return QStringLiteral("接口不存在，请检查服务器配置");
    case 405: return QStringLiteral("请求方式不被允许，请检查服务器配置");
    case 429: return QStringLiteral("请求过于频繁，请稍后再试");
    case 502: return QStringLiteral("服务器网关错误，请稍后再试");
    case 503: return QStringLiteral("服务器维护中，请稍后再试");
    default:
        // Codes without their own text keep their number: 400 gives "请求失败 (400)", while 500 gives
        // "服务器错误 (500)，请稍后再试".
        if (status < 500)
            return QStringLiteral("请求失败 (%1)").arg(status);
        return QStringLiteral("服务器错误 (%1)，请稍后再试").arg(status);
    }
}

SSPanelMetronBaseApi::Json SSPanelMetronBaseApi::decodeReply(const QString& body)
{
    Json json = BoundedJson::parse(body);
    if (!json.is_object())
        throw std::runtime_error("reply is not a JSON object");
    const auto ret = json.find("ret");
    // A null "ret" or "msg" counts as absent, but a wrong type throws: "ret": "1" as a text is
    // malformed data, not a refusal by the panel.
    if (ret != json.end() && !ret->is_null() && !ret->is_number_integer())
        throw std::runtime_error("\"ret\" is not an integer");
    const auto msg = json.find("msg");
    if (msg != json.end() && !msg->is_null() && !msg->is_string())
        throw std::runtime_error("\"msg\" is not a text");
    return json;
}

bool SSPanelMetronBaseApi::isOk(const Json& reply)
{
    const auto ret = reply.find("ret");
    // A missing or null "ret" is not a success, so {"msg": "x"} ends in check() as a failure with
    // the text "x".
    return ret != reply.end() && ret->is_number_integer() && ret->get<long long>() == 1;
}

std::optional<QString> SSPanelMetronBaseApi::messageOf(const Json& reply)
{
    const auto msg = reply.find("msg");
    if (msg == reply.end() || !msg->is_string())
        return std::nullopt;
    return QString::fromStdString(msg->get<std::string>());
}

SSPanelMetronBaseApi::Checked SSPanelMetronBaseApi::check(const HttpResponse& response,
                                                          const std::optional<QString>& field)
{
    Checked checked;
    if (response.statusCode != 200) {
        checked.failure = statusText(response.statusCode);
        return checked;
    }
    const QString body = response.text();
    if (body.isEmpty()) {
        checked.failure = QStringLiteral("响应为空");
        return checked;
    }
    // Has to come before decodeReply, which would throw on HTML and leave the user with the less
    // telling invalid-data text.
    if (isHtmlPage(body)) {
        checked.failure = QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置");
        return checked;
    }
    const Json reply = decodeReply(body);
    if (!isOk(reply)) {
        checked.failure = messageOf(reply).value_or(QStringLiteral("请求失败"));
        return checked;
    }
    checked.message = messageOf(reply);
    if (field) {
        // A named member that is missing leaves the payload empty, and the parser decides what
        // that means. A member that is present but null is passed on as JSON null.
        const auto it = reply.find(field->toStdString());
        if (it != reply.end())
            checked.payload = *it;
    } else {
        const auto data = reply.find("data");
        // {"ret": 1, "data": null, "url": "x"} gives the whole object, so a parser may also see
        // "ret" and "msg" beside its own members.
        checked.payload = (data != reply.end() && !data->is_null()) ? *data : reply;
    }
    return checked;
}

void SSPanelMetronBaseApi::logParseError(const std::exception& error)
{
    blog(QStringLiteral("Parse error: ") + QString::fromUtf8(error.what()));
}

std::optional<QString> SSPanelMetronBaseApi::extractCookies(const HttpResponse& response)
{
    const auto header = response.headers.constFind(QStringLiteral("set-cookie"));
    if (header == response.headers.constEnd())
        return std::nullopt;
    QStringList names;
    QMap<QString, QString> values;
    // Several cookies arrive in one value separated by commas, but an "Expires=Wed, 21 Oct ..."
    // date holds a comma too. Its tail "21 Oct ... GMT" becomes a piece whose part before ";" has
    // no "=", so the next test skips it.
    for (const QString& rawPiece : header->split(QLatin1Char(','))) {
        const QString piece = rawPiece.trimmed();
        const QString pair = piece.section(QLatin1Char(';'), 0, 0).trimmed();
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        QString name = pair.left(equals).trimmed();
        const QString value = pair.mid(equals + 1).trimmed();
        if (!retainedCookieNames.contains(name.toLower()))
            continue;
        // One fixed spelling makes "phpsessid" and "PHPSESSID" the same entry. The other names
        // keep the server's spelling.
        if (name.toLower() == QLatin1String("phpsessid"))
            name = QStringLiteral("PHPSESSID");
        // The list keeps the order of first appearance while the map keeps the last value:
        // uid=1,key=a,uid=2 gives "uid=2; key=a".
        if (!values.contains(name))
            names.append(name);
        values.insert(name, value);
    }
    // A header without any retained cookie gives nullopt rather than an empty cookie value.
    if (names.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (const QString& name : names)
        parts << name + QLatin1Char('=') + values.value(name);
    const QString cookie = parts.join(QStringLiteral("; "));
    blog(QStringLiteral("Extracted cookies: ") + redaction::cookieForLog(cookie));
    return cookie;
}

}  // namespace app
