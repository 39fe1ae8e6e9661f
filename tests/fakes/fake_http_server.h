#pragma once

#include <nlohmann/json.hpp>

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <vector>

class QHttpServerResponder;

namespace app::test {

struct RecordedRequest {
    QString method;  // "GET", "POST", ...
    QString path;    // without the query
    QUrlQuery query;
    QUrl url;
    QMap<QString, QString> headers;  // names in lower case
    QByteArray body;

    QString header(const QString& name) const { return headers.value(name.toLower()); }
    // The body as form fields (application/x-www-form-urlencoded).
    QUrlQuery form() const { return QUrlQuery(QString::fromUtf8(body)); }
    nlohmann::ordered_json json() const;
};

struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;     // answer after a while
    bool hang = false;   // never answer
    bool drop = false;   // close the connection without an answer

    static FakeResponse json(const nlohmann::ordered_json& value, int status = 200);
    static FakeResponse text(const QByteArray& body, const QByteArray& contentType = "text/plain; charset=utf-8",
                             int status = 200);
    static FakeResponse withStatus(int code);
};

// An HTTP server on a random loopback port. Tests set a handler per method and path (method "*"
// matches any); every request is recorded. Unrouted requests answer 404.
class FakeHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 (port 0: any free port) and gives the port.
    quint16 start(quint16 port = 0);
    quint16 port() const { return listeningPort; }
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>"

    void route(const QString& method, const QString& path, Handler handler);
    void route(const QString& method, const QString& path, const FakeResponse& response);
    // Forgets the exact route of the method and path: the prefix routes answer it again.
    void unroute(const QString& method, const QString& path);
    // Handles every path that begins with the prefix (after exact routes).
    void routePrefix(const QString& method, const QString& prefix, Handler handler);
    void setFallback(Handler handler);
    void clearRoutes();

    // A slow server: the answers to requests of this path are made when the request comes (the
    // server's state changes then) but kept back until releaseAnswers() sends them.
    void holdAnswers(const QString& path);
    void releaseAnswers(const QString& path);
    int heldAnswers(const QString& path) const;

    const QList<RecordedRequest>& requests() const { return recorded; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    int countTo(const QString& path) const { return static_cast<int>(requestsTo(path).size()); }
    void clearRequests() { recorded.clear(); }

signals:
    void requestReceived(const QString& method, const QString& path);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QString method;
        QString path;
        bool prefix = false;
        Handler handler;
    };
    void respond(QHttpServerResponder& responder, const FakeResponse& response);

    quint16 listeningPort = 0;
    std::vector<Route> routes;
    Handler fallback;
    QList<RecordedRequest> recorded;
    std::vector<std::shared_ptr<QHttpServerResponder>> held;  // hanging answers stay open
    struct KeptAnswer {
        QString path;
        std::shared_ptr<QHttpServerResponder> responder;
        FakeResponse response;
    };
    QStringList holding;
    std::vector<KeptAnswer> kept;
};

}  // namespace app::test
