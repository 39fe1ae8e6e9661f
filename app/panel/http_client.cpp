/*
 * Sends HTTP requests through a shared QNetworkAccessManager while letting each request choose its
 * own proxy. The choice is written into the URL's fragment, and a proxy factory installed on the
 * manager reads it back when Qt asks for a route. Each hop has its own timers and size guard and
 * ends in a ClientError or a response; GET redirects are followed here, not by Qt. A status such
 * as 404 is returned as a normal response, and requireSuccess turns it into an error for callers
 * that want one.
 */
#include "panel/http_client.h"

#include "panel/network_exceptions.h"
#include "platform/network.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace app {

namespace {

// The route rides in the URL's fragment, which never goes on the wire.
const QString kRouteMarker = QStringLiteral("pendrix-route=");

// Tells Qt which proxy a URL should use. A URL with the marker gets the local proxy on the given
// port or no proxy at all; a URL without it, from another user of the manager, gets the
// application's usual proxy.
class RouteProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString fragment = query.url().fragment();
        if (fragment.startsWith(kRouteMarker)) {
            const QString route = fragment.mid(kRouteMarker.size());
            bool ok = false;
            const int port = route.toInt(&ok);
            // The text "direct" is not a number, so it ends in the no-proxy answer below, as does
            // a port out of range such as 70000.
            if (ok && port > 0 && port < 65536)
                return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port))};
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return QNetworkProxyFactory::proxyForQuery(query);
    }
};

QUrl routedUrl(QUrl url, std::optional<int> proxyPort)
{
    // This replaces any fragment the URL had. Without a port the request goes out directly,
    // bypassing the application's proxy as well.
    url.setFragment(kRouteMarker + (proxyPort ? QString::number(*proxyPort) : QStringLiteral("direct")));
    return url;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // A port that is not written out compares as -1, so https with an explicit 443 and https
    // without a port count as different origins. In that case credentials are dropped, not
    // forwarded.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

// The state of one hop, shared by its timers and signal handlers. It records which timer ended the
// reply, since Qt reports each abort merely as a cancelled operation.
struct Outcome {
    bool requestSent = false;
    enum class TimedOut { none, connect, receive, total } timedOut = TimedOut::none;
};

HttpResponse responseOf(QNetworkReply* reply, QByteArray body, const QString& method, const QUrl& url,
                        const QString& joiner)
{
    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 200;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        if (value.isEmpty())
            continue;
        // Names are stored in lower case, so spellings such as Set-Cookie and set-cookie end up
        // under one key.
        const QString key = QString::fromLatin1(name).toLower();
        // The network layer joins repeated Set-Cookie lines with a newline and other repeated headers
        // with ", " already (which cannot be told from a comma inside one value, so it stays).
        QString text = QString::fromUtf8(value);
        if (key == u"set-cookie")
            text.replace(u'\n', joiner);
        if (response.headers.contains(key))
            response.headers[key] += joiner + text;
        else
            response.headers.insert(key, text);
    }
    response.body = std::move(body);
    QUrl shown = url;
    shown.setFragment(QString());
    response.request = HttpRequestInfo{method, shown.toString()};
    return response;
}

ClientError errorOf(QNetworkReply* reply, const Outcome& outcome)
{
    using E = QNetworkReply::NetworkError;
    const QString text = reply->errorString();
    // Time-outs raised here are judged before Qt's own code. The abort behind them would otherwise
    // come out as OperationCanceledError and be reported as a cancel.
    switch (outcome.timedOut) {
    case Outcome::TimedOut::connect:
        return ClientError(ClientErrorType::connectionTimeout, QStringLiteral("connection timed out"), std::nullopt,
                           false);
    case Outcome::TimedOut::receive:
        return ClientError(ClientErrorType::receiveTimeout, QStringLiteral("receive timed out"));
    case Outcome::TimedOut::total:
        // The total limit can expire in either phase. A host that never accepts the connection
        // gives a connection time-out, while one that takes the request and stays silent gives a
        // receive time-out.
        if (!outcome.requestSent)
            return ClientError(ClientErrorType::connectionTimeout, QStringLiteral("connection timed out"),
                               std::nullopt, false);
        return ClientError(ClientErrorType::receiveTimeout, QStringLiteral("receive timed out"));
    case Outcome::TimedOut::none:
        break;
    }
    switch (reply->error()) {
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
        return ClientError(ClientErrorType::connectionError, text, std::nullopt, outcome.requestSent);
    case E::TimeoutError:
        return ClientError(outcome.requestSent ? ClientErrorType::receiveTimeout : ClientErrorType::connectionTimeout,
                           text);
    case E::OperationCanceledError:
        return ClientError(ClientErrorType::cancel, text);
    case E::SslHandshakeFailedError:
        return ClientError(ClientErrorType::badCertificate, text);
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyTimeoutError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
    case E::UnknownProxyError:
    case E::BackgroundRequestNotAllowedError:
        return ClientError(ClientErrorType::connectionError, text);
    default:
        return ClientError(ClientErrorType::unknown, text);
    }
}

// Ends a reply in a fixed order: handlers are disconnected first, so the abort cannot call into
// them, and deletion is deferred because the reply may still be emitting the signal that resumed
// the coroutine. Destroying the coroutine in mid-request thereby also stops the transfer.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->disconnect();
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
    }
};

// Holds its own copies of what a request needs, so the running coroutine does not depend on the
// HttpClient or on the arguments given to send.
struct RequestPlan {
    QString method;
    QUrl url;
    QByteArray body;
    HttpHeaders headers;
    HttpClientOptions options;
    std::optional<int> proxyPort;
};

QCoro::Task<HttpResponse> performRequest(RequestPlan plan)
{
    // The factory has to be in place before the first request, otherwise Qt would ignore the route
    // in the fragment.
    HttpClient::ensureRouting();
    QUrl url = plan.url;
    HttpHeaders headers = plan.headers;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(routedUrl(url, plan.proxyPort));
        // Qt must not follow redirects itself, because the loop has to set the route again and
        // remove credentials for each new address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Keeps the shared manager's cookie jar out of it: only a Cookie header from the caller is
        // sent, and cookies from the reply are not stored.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Zero turns off Qt's own transfer time-out, leaving the three timers below in charge.
        request.setTransferTimeout(0);
        // HTTP/1.1 only: its "request sent" signal tells a request that left from one that never did.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());

        auto& manager = networkManager();
        const QByteArray verb = plan.method.toUpper().toLatin1();
        QNetworkReply* raw = nullptr;
        // The body of the plan is not used for GET and HEAD. Other verbs, such as DELETE or PATCH,
        // take the last branch and carry it.
        if (verb == "GET")
            raw = manager.get(request);
        else if (verb == "POST")
            raw = manager.post(request, plan.body);
        else if (verb == "PUT")
            raw = manager.put(request, plan.body);
        else if (verb == "HEAD")
            raw = manager.head(request);
        else
            raw = manager.sendCustomRequest(request, verb, plan.body);
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
        const auto size = ReplyLimits::guardReplySize(raw, plan.options.maxBodyBytes);

        auto outcome = std::make_shared<Outcome>();
        // The handlers below hold plain pointers to these timers. Both live in this loop pass, and
        // ReplyDeleter disconnects the handlers when the pass ends.
        QTimer connectTimer, receiveTimer, totalTimer;
        for (QTimer* timer : {&connectTimer, &receiveTimer, &totalTimer})
            timer->setSingleShot(true);
        QPointer<QNetworkReply> guard(raw);
        auto expire = [outcome, guard](Outcome::TimedOut kind) {
            // The first timer to expire decides the kind of time-out, and one that fires after the
            // reply has finished changes nothing.
            if (!guard || guard->isFinished() || outcome->timedOut != Outcome::TimedOut::none)
                return;
            outcome->timedOut = kind;
            // Aborting makes the reply finish, which resumes the co_await below.
            guard->abort();
        };
        QObject::connect(&connectTimer, &QTimer::timeout, raw, [expire] { expire(Outcome::TimedOut::connect); });
        QObject::connect(&receiveTimer, &QTimer::timeout, raw, [expire] { expire(Outcome::TimedOut::receive); });
        QObject::connect(&totalTimer, &QTimer::timeout, raw, [expire] { expire(Outcome::TimedOut::total); });
        const auto& options = plan.options;
        QTimer* receivePtr = &receiveTimer;
        QTimer* connectPtr = &connectTimer;
        // Marks the change from the connect phase to the receive phase. The connect limit
        // therefore covers name lookup, connection and TLS handshake together.
        QObject::connect(raw, &QNetworkReply::requestSent, raw, [outcome, receivePtr, connectPtr, &options] {
            outcome->requestSent = true;
            connectPtr->stop();
            if (options.receiveTimeout)
                receivePtr->start(*options.receiveTimeout);
        });
        // Bytes of the body on the wire count as sent: from then on a time-out is a receive time-out.
        QObject::connect(raw, &QNetworkReply::uploadProgress, raw,
                         [outcome, receivePtr, connectPtr, &options](qint64 sent, qint64) {
                             // Once the request counts as sent, further upload progress does not
                             // push the receive limit back.
                             if (sent <= 0 || outcome->requestSent)
                                 return;
                             outcome->requestSent = true;
                             connectPtr->stop();
                             if (options.receiveTimeout)
                                 receivePtr->start(*options.receiveTimeout);
                         });
        // The receive limit measures silence, not the whole download. With a limit of 10 s, data
        // arriving every 8 s keeps the reply alive until the total limit, if there is one.
        auto restartReceive = [outcome, receivePtr, &options] {
            if (options.receiveTimeout && outcome->requestSent)
                receivePtr->start(*options.receiveTimeout);
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, restartReceive);
        QObject::connect(raw, &QNetworkReply::readyRead, raw, restartReceive);
        if (options.connectTimeout)
            connectTimer.start(*options.connectTimeout);
        // The timers belong to one hop, so each redirect starts with the full limit again.
        if (options.totalTimeout)
            totalTimer.start(*options.totalTimeout);

        co_await raw;
        connectTimer.stop();
        receiveTimer.stop();
        totalTimer.stop();

        QByteArray body = ReplyLimits::takeBody(*size, raw);
        // Size is judged before status and transport errors, so an oversized reply is reported as
        // such. A limit of 0 or less turns the second test off.
        if (size->tooLarge || (options.maxBodyBytes > 0 && body.size() > options.maxBodyBytes))
            throw ClientError(ClientErrorType::responseTooLarge, ReplyLimits::tooLargeText(options.maxBodyBytes));
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP reply arrived. A time-out throws even when the headers had come
        // in, so a body cut short by it is not returned as complete.
        if (!status.isValid() || outcome->timedOut != Outcome::TimedOut::none)
            throw errorOf(raw, *outcome);

        HttpResponse response = responseOf(raw, std::move(body), plan.method.toUpper(), url, options.headerJoiner);
        const int code = response.statusCode;
        const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        const QString location = response.header(QStringLiteral("location"));
        // Hops count from 0, so at most five redirects are followed, six requests in all; a
        // further redirect is returned to the caller as it is.
        if (!redirect || !options.followRedirects || verb != "GET" || location.isEmpty() || hop >= 5)
            co_return response;
        // A relative Location is resolved against the address of the current hop, not the first
        // one.
        const QUrl next = url.resolved(QUrl(location));
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https"))
            co_return response;
        // Headers removed here stay removed for the later hops, even if a redirect leads back to
        // the first site.
        if (!sameOrigin(url, next)) {
            // Credentials never follow a redirect to another site.
            headers.removeIf([](const QPair<QString, QString>& entry) {
                return entry.first.compare(u"authorization", Qt::CaseInsensitive) == 0
                    || entry.first.compare(u"cookie", Qt::CaseInsensitive) == 0;
            });
        }
        url = next;
    }
}

}  // namespace

// Replaces the first entry whose name matches in any letter case, taking over the new spelling
// too, or appends one.
void setHeader(HttpHeaders& headers, const QString& name, const QString& value)
{
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry = {name, value};
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QString> findHeader(const HttpHeaders& headers, const QString& name)
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

HttpClient::HttpClient(HttpClientOptions options) : _options(std::move(options)) {}

// Copies its arguments before returning, so the caller's temporaries may end while the task runs.
// The options and proxy port are also fixed at this moment.
QCoro::Task<HttpResponse> HttpClient::send(const QString& method, const QString& url, const QByteArray& body,
                                           const HttpHeaders& headers) const
{
    return performRequest(RequestPlan{method, QUrl(url), body, headers, _options, _proxyPort});
}

void HttpClient::ensureRouting()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The manager takes ownership of the factory, so nothing here deletes it.
    networkManager().setProxyFactory(new RouteProxyFactory());
}

HttpResponse requireSuccess(HttpResponse response)
{
    if (response.isSuccessful())
        return response;
    // The status is read first because the response is then moved into the error, where a handler
    // can still look at it.
    const int status = response.statusCode;
    throw ClientError(ClientErrorType::badResponse, QStringLiteral("HTTP %1").arg(status), std::move(response));
}

}  // namespace app
