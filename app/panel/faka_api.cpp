/*
 * Talks to a card shop's web API over two routes: data reads use the shared AppHttpClient, while
 * the captcha and the posts use clients with options set here. Each address is built and checked
 * before a request starts. JSON replies pass through one parser, which turns a status or code
 * other than 200 into an exception before a model reader sees them. Fetching a captcha replaces
 * the stored session cookie and later posts send it, so a post that carries a captcha must follow
 * the fetch of that same captcha.
 */
#include "panel/faka_api.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/app_http_client.h"
#include "panel/network_exceptions.h"
#include "platform/bounded_json.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

#include <chrono>

namespace app {

using namespace PanelJson;

namespace {

constexpr std::chrono::milliseconds kTimeout{15000};
// A captcha picture is small; anything far larger is not one.
constexpr qint64 kCaptchaBytes = 2 * 1024 * 1024;

void flog(const QString& message)
{
    logLine(u"FakaApi", message);
}

QString redacted()
{
    return QStringLiteral("[REDACTED]");
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

HttpClientOptions clientOptions()
{
    HttpClientOptions options;
    options.totalTimeout = kTimeout;
    // A redirect comes back as a plain 3xx reply. Both the captcha call and parseResponse then
    // treat it as a failure, because it is not 200.
    options.followRedirects = false;
    options.headerJoiner = QStringLiteral(",");
    return options;
}

// Encodes key and value separately, so a separator inside a value cannot split a field: the
// contact "a&b" is sent as contact=a%26b. A space becomes %20, not a plus sign.
QByteArray formBody(const FakaApi::Form& fields)
{
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The reply's "data" as a list of models: absent gives an empty list, anything but an array fails.
template <typename T>
QList<T> readList(const Json& reply)
{
    const Json& data = member(reply, "data");
    QList<T> list;
    if (data.is_null())
        return list;
    if (!data.is_array())
        throw ModelReadError("card shop: data is not a list");
    for (const Json& element : data) {
        requireObject(element, "card shop entry");
        list.append(T::fromJson(element));
    }
    return list;
}

// The shop session named by a reply's Set-Cookie value, or none.
std::optional<QString> sessionFrom(const QString& cookies)
{
    // The capture ends at the next semicolon, which drops the cookie's attributes: "ACG-SHOP=abc;
    // path=/" gives "ACG-SHOP=abc", ready to be sent as a Cookie header.
    static const QRegularExpression pattern(QStringLiteral("ACG-SHOP=([^;]+)"));
    const QRegularExpressionMatch match = pattern.match(cookies);
    if (!match.hasMatch())
        return std::nullopt;
    return QStringLiteral("ACG-SHOP=") + match.captured(1);
}

HttpHeaders captchaHeaders()
{
    // Asks for the picture uncompressed. Setting this header by hand also switches off Qt's own
    // decompression, so the body holds the bytes as they were received.
    return {{QStringLiteral("Accept-Encoding"), QStringLiteral("identity")}};
}

HttpHeaders postHeaders(const std::optional<QString>& session)
{
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
    if (session)
        headers.append({QStringLiteral("Cookie"), *session});
    return headers;
}

// The clock in milliseconds makes the address differ from one fetch to the next, which keeps a
// cache from answering with an earlier picture.
QString captchaPath(const QString& action)
{
    return QStringLiteral("/user/captcha/image?action=") + action + QStringLiteral("&rand=")
           + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// The result refers into the reply, so the callers keep the reply in a local until the model has
// been read.
const Json& dataObject(const Json& reply)
{
    return requireObject(member(reply, "data"), "data");
}

}  // namespace

FakaApi& FakaApi::instance()
{
    static FakaApi* api = new FakaApi();  // lives until the process ends
    return *api;
}

FakaApi::FakaApi()
    : _client(clientOptions())
{
}

QString FakaApi::baseUrl()
{
    return AppConfigService::instance().fakaBaseUrl();
}

QString FakaApi::resolve(const QString& pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("http")))
        return pathOrUrl;
    // The parts are joined without adding a slash, so a relative path has to bring its own unless
    // the configured address ends in one.
    return baseUrl() + pathOrUrl;
}

QUrl FakaApi::requestUrl(const QString& path)
{
    // Strict parsing makes a malformed address invalid instead of letting QUrl repair it, so the
    // checks below judge the address as it was written.
    const QUrl url(baseUrl() + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    const bool local = scheme == QLatin1String("http") && isLoopbackHost(url.host());
    // Besides plain http to a remote host, this refuses an address without a host and other
    // schemes such as ftp.
    if (!url.isValid() || url.host().isEmpty() || !(secure || local))
        throw FakaException(QStringLiteral("卡密商城地址无效"));
    return url;
}

QCoro::Task<std::optional<QByteArray>> FakaApi::getCaptcha(QString action)
{
    // The old session goes first, so a failed fetch cannot leave a cookie that belongs to an
    // earlier picture.
    _session.reset();
    try {
        const QUrl url = requestUrl(captchaPath(action));
        flog(QStringLiteral("GET ") + url.toString());
        // This call gets a client of its own because the size limit is meant for pictures and must
        // not apply to the posts sent through _client.
        HttpClientOptions options = clientOptions();
        options.maxBodyBytes = kCaptchaBytes;
        const HttpClient client(options);
        const HttpResponse response
            = co_await client.send(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded), {}, captchaHeaders());
        flog(QStringLiteral("Captcha status: ") + QString::number(response.statusCode));
        const QString cookies = response.header(QStringLiteral("set-cookie"));
        if (cookies.isEmpty()) {
            flog(QStringLiteral("❌ 没有 Set-Cookie 头！"));
        } else {
            // The cookie is stored before the status is examined, so a reply other than 200
            // returns no picture but may still set a session.
            _session = sessionFrom(cookies);
            if (!_session)
                flog(QStringLiteral("⚠️ 未找到 ACG-SHOP cookie"));
        }
        if (response.statusCode != 200)
            co_return std::nullopt;
        co_return response.body;
    } catch (const std::exception& error) {
        // Unlike get and post, this call logs the failure and returns nothing instead of throwing.
        // Callers have to test the result, as no exception tells them about a time-out or a
        // refused address.
        _session.reset();
        flog(QStringLiteral("Captcha Error: ") + exceptionText(error));
        co_return std::nullopt;
    }
}

Json FakaApi::parseResponse(const HttpResponse& response)
{
    // Tested before the body is parsed, so an HTML error page with status 502 is reported as "HTTP
    // 502" and not as a JSON error.
    if (response.statusCode != 200)
        throw FakaException(QStringLiteral("HTTP ") + QString::number(response.statusCode));
    const Json reply = BoundedJson::parse(response.text());
    requireObject(reply, "card shop reply");
    // The JSON carries a second status that must be 200 too. A missing code counts as 0 and is
    // therefore refused, even when the HTTP status was fine.
    const qint64 code = integer(reply, "code").value_or(0);
    std::optional<QString> message = text(reply, "message");
    // The second key is tried only when the first gave no text.
    if (!message)
        message = text(reply, "msg");
    const QString shown = message.value_or(QString());
    flog(QStringLiteral("解析结果: code=") + QString::number(code) + QStringLiteral(", message=") + shown);
    if (code != 200)
        throw FakaException(shown.isEmpty() ? QStringLiteral("请求失败") : shown);
    return reply;
}

QCoro::Task<Json> FakaApi::get(QString path, QList<QPair<QString, QString>> query)
{
    try {
        QUrl url = requestUrl(path);
        if (!query.isEmpty()) {
            QUrlQuery items;
            for (const auto& [key, value] : query)
                items.addQueryItem(key, value);
            url.setQuery(items);
        }
        flog(QStringLiteral("GET ") + url.toString());
        // This route is not given the shop session; only posts send the cookie.
        const HttpResponse response = co_await AppHttpClient::instance().get(url, kTimeout);
        flog(QStringLiteral("Response status: ") + QString::number(response.statusCode));
        co_return parseResponse(response);
    } catch (const std::exception& error) {
        flog(QStringLiteral("GET Error: ") + exceptionText(error));
        // The same exception travels on after logging, so callers can still tell a FakaException
        // from a transport or JSON error.
        throw;
    }
}

QCoro::Task<Json> FakaApi::post(QString path, Form fields)
{
    try {
        const QUrl url = requestUrl(path);
        // The session is read here and not cleared afterwards, so the same cookie goes with each
        // post until a captcha fetch replaces it or resetSession drops it.
        const HttpHeaders headers = postHeaders(_session);
        flog(QStringLiteral("POST ") + url.toString() + QStringLiteral(" (cookie: ")
             + (_session ? redacted() : QStringLiteral("none")) + QStringLiteral(")"));
        const HttpResponse response
            = co_await _client.send(QStringLiteral("POST"), url.toString(QUrl::FullyEncoded), formBody(fields), headers);
        flog(QStringLiteral("Response status: ") + QString::number(response.statusCode));
        co_return parseResponse(response);
    } catch (const std::exception& error) {
        flog(QStringLiteral("POST Error: ") + exceptionText(error));
        throw;
    }
}

namespace {

// Asks for the first page only: category 3 becomes categoryId=3&page=1&limit=20.
FakaApi::Form commodityQuery(qint64 categoryId)
{
    return {{QStringLiteral("categoryId"), QString::number(categoryId)},
            {QStringLiteral("page"), QStringLiteral("1")},
            {QStringLiteral("limit"), QStringLiteral("20")}};
}

FakaApi::Form detailQuery(qint64 commodityId)
{
    return {{QStringLiteral("commodityId"), QString::number(commodityId)}};
}

// Builds the fields of an order. The password, captcha and agent fields are left out when there is
// no value, rather than sent empty, but a password that is set and empty is still sent. The agent
// id is read from the configuration for each order.
FakaApi::Form tradeForm(const QString& captcha, qint64 commodityId, const QString& contact, int num,
                        const std::optional<QString>& password, qint64 payId)
{
    FakaApi::Form fields{{QStringLiteral("commodity_id"), QString::number(commodityId)},
                         {QStringLiteral("num"), QString::number(num)},
                         {QStringLiteral("contact"), contact},
                         {QStringLiteral("pay_id"), QString::number(payId)}};
    if (password)
        fields.append({QStringLiteral("password"), *password});
    fields.append({QStringLiteral("card_id"), QStringLiteral("0")});
    fields.append({QStringLiteral("device"), QStringLiteral("1")});
    if (!captcha.isEmpty())
        fields.append({QStringLiteral("captcha"), captcha});
    if (const std::optional<qint64> agent = AppConfigService::instance().fakaAgentId())
        fields.append({QStringLiteral("from"), QString::number(*agent)});
    // The contact is masked because it identifies the buyer; the other values are logged as they
    // are.
    flog(QStringLiteral("下单: commodity=") + QString::number(commodityId) + QStringLiteral(", num=")
         + QString::number(num) + QStringLiteral(", pay=") + QString::number(payId) + QStringLiteral(", contact=")
         + redacted());
    return fields;
}

FakaApi::Form queryForm(const QString& keywords, const QString& captcha)
{
    FakaApi::Form fields{{QStringLiteral("keywords"), keywords}};
    if (!captcha.isEmpty())
        fields.append({QStringLiteral("captcha"), captcha});
    // The keywords are masked in the same way as the contact of an order.
    flog(QStringLiteral("查询订单: keywords=") + redacted());
    return fields;
}

FakaApi::Form secretForm(const QString& orderId, const std::optional<QString>& password)
{
    FakaApi::Form fields{{QStringLiteral("orderId"), orderId}};
    if (password)
        fields.append({QStringLiteral("password"), *password});
    flog(QStringLiteral("获取卡密: orderId=") + orderId);
    return fields;
}

// Logs the number, the amount and the payment state. The card secret that a result may carry is
// kept out of the log, so do not add it here.
void logTrade(const FakaTradeResult& result)
{
    flog(QStringLiteral("订单: tradeNo=") + result.tradeNo + QStringLiteral(", amount=")
         + QString::number(result.amount, 'f', 2) + QStringLiteral(", needPay=")
         + (result.needsPayment() ? QStringLiteral("true") : QStringLiteral("false")));
}

}  // namespace

QCoro::Task<QList<FakaCategory>> FakaApi::getCategories()
{
    const Json reply = co_await get(QStringLiteral("/user/api/index/data"));
    co_return readList<FakaCategory>(reply);
}

QCoro::Task<QList<FakaCommodity>> FakaApi::getCommodities(qint64 categoryId)
{
    const Json reply = co_await get(QStringLiteral("/user/api/index/commodity"), commodityQuery(categoryId));
    co_return readList<FakaCommodity>(reply);
}

QCoro::Task<FakaCommodityDetail> FakaApi::getCommodityDetail(qint64 commodityId)
{
    const Json reply = co_await get(QStringLiteral("/user/api/index/commodityDetail"), detailQuery(commodityId));
    // Unlike the list calls, which accept a reply without data, this one needs an object there and
    // fails otherwise.
    co_return FakaCommodityDetail::fromJson(dataObject(reply));
}

QCoro::Task<QList<FakaPayMethod>> FakaApi::getPayMethods()
{
    const Json reply = co_await get(QStringLiteral("/user/api/index/pay"));
    co_return readList<FakaPayMethod>(reply);
}

QCoro::Task<FakaTradeResult> FakaApi::createOrder(QString captcha, qint64 commodityId, QString contact, int num,
                                                  std::optional<QString> password, qint64 payId)
{
    // The form is built, and its log line written, before post starts and checks the address.
    const Json reply = co_await post(QStringLiteral("/user/api/order/trade"),
                                     tradeForm(captcha, commodityId, contact, num, password, payId));
    FakaTradeResult result = FakaTradeResult::fromJson(dataObject(reply));
    logTrade(result);
    co_return result;
}

QCoro::Task<QList<FakaOrder>> FakaApi::queryOrders(QString keywords, QString captcha)
{
    const Json reply = co_await post(QStringLiteral("/user/api/index/query"), queryForm(keywords, captcha));
    QList<FakaOrder> orders = readList<FakaOrder>(reply);
    flog(QStringLiteral("找到订单: ") + QString::number(orders.size()));
    co_return orders;
}

QCoro::Task<QString> FakaApi::getSecret(QString orderId, std::optional<QString> password)
{
    const Json reply = co_await post(QStringLiteral("/user/api/index/secret"), secretForm(orderId, password));
    // A data object without a secret gives an empty string, but a reply without a data object
    // throws, so callers must handle both.
    co_return text(dataObject(reply), "secret").value_or(QString());
}

}  // namespace app
