/*
 * Runs a scriptable HTTP server that logs each request before choosing its answer. handleRequest()
 * copies the request into a record, picks a handler from the routes or the fallback, and calls it
 * for a FakeResponse. That response is then dropped, left hanging, kept until releaseAnswers(),
 * delayed by a timer or written at once through respond(). Answers that are not written at once
 * keep their responder in shared ownership, so it outlives the call.
 */
#include "fakes/fake_http_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaMethod>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace app::test {
namespace {

QString methodText(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Connect: return QStringLiteral("CONNECT");
    case QHttpServerRequest::Method::Trace: return QStringLiteral("TRACE");
    default: return QStringLiteral("UNKNOWN");
    }
}

}  // namespace

// Parsing runs without exceptions: a malformed or empty body gives a discarded value, so callers
// can test is_discarded() instead of catching.
nlohmann::ordered_json RecordedRequest::json() const
{
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
}

FakeResponse FakeResponse::json(const nlohmann::ordered_json& value, int status)
{
    FakeResponse response;
    response.status = status;
    response.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    response.body = QByteArray::fromStdString(value.dump());
    return response;
}

FakeResponse FakeResponse::text(const QByteArray& body, const QByteArray& contentType, int status)
{
    FakeResponse response;
    response.status = status;
    // An empty content type leaves the header out altogether, for replies that must not declare
    // one.
    if (!contentType.isEmpty())
        response.headers << qMakePair(QByteArray("Content-Type"), contentType);
    response.body = body;
    return response;
}

FakeResponse FakeResponse::withStatus(int code)
{
    FakeResponse response;
    response.status = code;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QAbstractHttpServer(parent)
{
}

FakeHttpServer::~FakeHttpServer() = default;

// The port is 0 when listening fails, and baseUrl() and url() build on the stored value, so they
// are useful only after a successful start.
quint16 FakeHttpServer::start(quint16 port)
{
    listeningPort = listen(QHostAddress::LocalHost, port);
    return listeningPort;
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(listeningPort);
}

QUrl FakeHttpServer::url(const QString& path) const
{
    return QUrl(baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

// Setting the same method and path again replaces the earlier exact route, so a test can change an
// answer midway. The method is compared as text here: a "*" route and a "GET" route for one path
// coexist, and the one added first wins for a GET.
void FakeHttpServer::route(const QString& method, const QString& path, Handler handler)
{
    std::erase_if(routes, [&](const Route& r) { return !r.prefix && r.method == method && r.path == path; });
    routes.push_back({method, path, false, std::move(handler)});
}

void FakeHttpServer::route(const QString& method, const QString& path, const FakeResponse& response)
{
    route(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::unroute(const QString& method, const QString& path)
{
    std::erase_if(routes, [&](const Route& r) { return !r.prefix && r.method == method && r.path == path; });
}

// Nothing is replaced here, unlike route(): a second handler for the same method and prefix stays
// behind the first and is not reached. The prefix is plain text, so "/api" also matches "/apix".
void FakeHttpServer::routePrefix(const QString& method, const QString& prefix, Handler handler)
{
    routes.push_back({method, prefix, true, std::move(handler)});
}

void FakeHttpServer::setFallback(Handler handler)
{
    fallback = std::move(handler);
}

void FakeHttpServer::clearRoutes()
{
    routes.clear();
    fallback = nullptr;
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : recorded) {
        if (r.path == path)
            out << r;
    }
    return out;
}

bool FakeHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest recordedRequest;
    recordedRequest.method = methodText(request.method());
    recordedRequest.url = request.url();
    recordedRequest.path = request.url().path();
    recordedRequest.query = QUrlQuery(request.url());
    // Lower-case keys make header() independent of case; when a name repeats, the last value
    // stays.
    for (const auto& [name, value] : request.headers())
        recordedRequest.headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    recordedRequest.body = request.body();
    recorded << recordedRequest;
    // Emitted after recording but before the route lookup, so a directly connected slot already
    // finds the request in requests() and can still change the routes for it.
    emit requestReceived(recordedRequest.method, recordedRequest.path);
    // A WebSocket upgrade is left unanswered here when the server takes such connections: the
    // server's own upgrade answers it right after.
    static const QMetaMethod upgraded = QMetaMethod::fromSignal(&QAbstractHttpServer::newWebSocketConnection);
    if (isSignalConnected(upgraded) && request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;

    const auto matches = [&](const Route& r, bool prefix) {
        return r.prefix == prefix && (r.method == QLatin1String("*") || r.method == recordedRequest.method)
            && (prefix ? recordedRequest.path.startsWith(r.path) : recordedRequest.path == r.path);
    };
    // Two passes put exact routes before prefix routes, whatever the order they were added in;
    // within a pass the first match wins. With prefix "/a" added before exact "/a/b", a request
    // for "/a/b" gets the exact one. The handler is copied out of the list, so it can call route()
    // or clearRoutes() while it runs without destroying itself.
    Handler handler;
    for (bool prefix : {false, true}) {
        for (const Route& r : routes) {
            if (!handler && matches(r, prefix))
                handler = r.handler;
        }
    }
    if (!handler)
        handler = fallback;
    const FakeResponse response = handler ? handler(recordedRequest) : FakeResponse::withStatus(404);

    // The order of these checks is the precedence: drop, then hang, then a held path, then the
    // delay. No responder is made for a dropped connection.
    if (response.drop) {
        socket->abort();
        return true;
    }
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (response.hang) {
        held.push_back(responder);
        return true;
    }
    // The handler has already run, so only the sending waits. A kept answer is later written
    // without its delayMs.
    if (holding.contains(recordedRequest.path)) {
        kept.push_back({recordedRequest.path, responder, response});
        return true;
    }
    if (response.delayMs > 0) {
        QPointer<FakeHttpServer> self(this);
        // A client that went away meanwhile takes its socket with it: nothing is written then.
        QPointer<QTcpSocket> client(socket);
        // The server is the timer's context object, so destroying it cancels the pending answer.
        // The response is captured by value because the local one is gone by then.
        QTimer::singleShot(response.delayMs, this, [self, client, responder, response] {
            if (self && client)
                self->respond(*responder, response);
        });
        return true;
    }
    respond(*responder, response);
    return true;
}

void FakeHttpServer::holdAnswers(const QString& path)
{
    if (!holding.contains(path))
        holding << path;
}

void FakeHttpServer::releaseAnswers(const QString& path)
{
    holding.removeAll(path);
    // Matching answers leave the kept list before the first one is written, so heldAnswers()
    // already gives 0 for this path during sending. They go out in the order their requests came.
    std::vector<KeptAnswer> sending;
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->path == path) {
            sending.push_back(std::move(*it));
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    for (const KeptAnswer& answer : sending)
        respond(*answer.responder, answer.response);
}

int FakeHttpServer::heldAnswers(const QString& path) const
{
    return static_cast<int>(std::count_if(kept.begin(), kept.end(), [&](const KeptAnswer& a) { return a.path == path; }));
}

// Content-Length is computed from the body and added after the response's own headers, so a
// response that lists it too would send it twice. The status is cast without a check, which lets
// tests use unusual codes.
void FakeHttpServer::respond(QHttpServerResponder& responder, const FakeResponse& response)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    for (const auto& [name, value] : response.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

// handleRequest() returns true on each of its paths and gives its own 404 for unrouted requests;
// this one covers requests the base class reports as unhandled.
void FakeHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace app::test
