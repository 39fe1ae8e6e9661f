/*
 * Runs the two loopback servers of the fake core, a controller that answers requests and a proxy
 * that forwards them. Both give each accepted socket a HeadReader, which gathers bytes up to the
 * blank line and hands over one parsed request. The controller asks its handler for a
 * ControllerAnswer and plays it out as a reply, a delay, silence, a dropped connection or an
 * endless body. The proxy opens an upstream socket and then copies bytes both ways. Readers and
 * upstream sockets are children of the accepted socket, so they go when it is deleted after
 * disconnecting.
 */
#include "fake_core_http.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace fakecore {

namespace {

// FAKE_CORE_PORT_MAP={"<from>": <to>}: the mixed port forwards a loopback target's port <from> to
// port <to>, as if the proxy reached a server that the machine cannot reach directly.
int mappedPort(int port)
{
    // The variable is read once, at the first call. With {"443": 18443}, 443 becomes 18443 and 80
    // stays 80; missing or unreadable JSON leaves all ports as they are.
    static const QHash<int, int> map = [] {
        QHash<int, int> read;
        const QJsonObject object = QJsonDocument::fromJson(qgetenv("FAKE_CORE_PORT_MAP")).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            read.insert(it.key().toInt(), it.value().toInt());
        return read;
    }();
    return map.value(port, port);
}

}  // namespace

HeadReader::HeadReader(QTcpSocket* socket, std::function<void(const HttpRequest&)> onHead)
    : QObject(socket)
    , socket(socket)
    , onHead(std::move(onHead))
{
    connect(socket, &QTcpSocket::readyRead, this, &HeadReader::read);
    // Bytes may have arrived before the connection above was made, and no signal would come for
    // them. onHead can therefore run inside this constructor.
    read();
}

void HeadReader::read()
{
    if (handled)
        return;
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // A peer that sends more than 64 KiB without finishing its head is cut off, which bounds
        // the buffer.
        if (buffer.size() > 64 * 1024)
            socket->abort();
        return;
    }
    handled = true;
    // From here on the socket's bytes belong to whoever onHead serves. If this reader stayed
    // connected, it would compete with the proxy's own readyRead handler.
    disconnect(socket, &QTcpSocket::readyRead, this, &HeadReader::read);
    HttpRequest request;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes. value() gives an
    // empty part where the request line is too short.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    request.version = first.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Skips the four bytes of the blank line; the remainder is the start of a body or of tunnel
    // data.
    request.rest = buffer.mid(end + 4);
    onHead(request);
}

namespace {

void writeResponse(QTcpSocket* socket, int status, const QByteArray& body)
{
    static const QHash<int, QByteArray> reasons = {{200, "OK"}, {400, "Bad Request"}, {401, "Unauthorized"},
                                                   {404, "Not Found"}, {502, "Bad Gateway"},
                                                   {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Status") + "\r\n";
    response += "Content-Type: application/json; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    socket->write(response);
    // Closes only after the pending response bytes have been written.
    socket->disconnectFromHost();
}

// Status 200 and a body that goes on for as long as the peer reads.
void writeEndless(QTcpSocket* socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"version\":\"");
    const QByteArray chunk(64 * 1024, 'x');
    const auto more = [socket, chunk] {
        // Tops up by 64 KiB whenever less than 256 KiB is waiting, so a peer that stops reading
        // also stops the growth of the buffer.
        if (socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

}  // namespace

Controller::Controller(Handler handler, QObject* parent)
    : QObject(parent)
    , handler(std::move(handler))
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            new HeadReader(socket, [this, socket](const HttpRequest& request) {
                // this-> is needed: the constructor's parameter has the same name and has already
                // been moved from.
                const ControllerAnswer answer = this->handler(request);
                const bool isDelay = request.target.contains("/delay");
                // The socket stays open without a reply until the peer leaves, and the in-flight
                // count is not lowered.
                if (answer.kind == ControllerAnswer::hang)
                    return;
                if (answer.kind == ControllerAnswer::endless) {
                    writeEndless(socket);
                    return;
                }
                if (answer.kind == ControllerAnswer::drop) {
                    if (isDelay && onDelayInFlight)
                        onDelayInFlight(-1);
                    socket->abort();
                    return;
                }
                // The peer may leave while the answer waits. The guard then turns null and nothing
                // is written, but the in-flight count still falls.
                QPointer<QTcpSocket> guard(socket);
                auto send = [this, guard, answer, isDelay] {
                    if (isDelay && onDelayInFlight)
                        onDelayInFlight(-1);
                    if (guard)
                        writeResponse(guard, answer.status, answer.body);
                };
                // Holding comes before the timer: a held answer ignores waitMs as long as onHeld
                // is set.
                if (answer.held && onHeld)
                    onHeld(send);
                else if (answer.waitMs > 0)
                    QTimer::singleShot(answer.waitMs, this, send);
                else
                    send();
            });
        }
    });
}

bool Controller::listen(int port)
{
    return server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
}

MixedProxy::MixedProxy(bool allowRemote, std::function<void(const QByteArray&)> record, QObject* parent)
    : QObject(parent)
    , allowRemote(allowRemote)
    , record(std::move(record))
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            new HeadReader(client, [this, client](const HttpRequest& request) { handle(client, request); });
        }
    });
}

bool MixedProxy::listen(int port)
{
    // Always loopback only, whatever the configuration's allow-lan says.
    return server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
}

void MixedProxy::handle(QTcpSocket* client, const HttpRequest& request)
{
    // Recorded before the target is checked, so refused requests show up too.
    record("PROXY " + request.method + ' ' + request.target);
    const bool tunnel = request.method == "CONNECT";
    QString host;
    int port = 0;
    QByteArray path;
    if (tunnel) {
        const qsizetype colon = request.target.lastIndexOf(':');
        host = QString::fromUtf8(request.target.left(colon));
        port = request.target.mid(colon + 1).toInt();
    } else {
        const QUrl url = QUrl::fromEncoded(request.target);
        host = url.host();
        port = url.port(80);
        path = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        if (path.isEmpty())
            path = "/";
    }
    const QHostAddress address(host);
    // Host names are not resolved here, so "localhost" is the only name that counts as loopback.
    const bool loopback = host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    if (host.isEmpty() || port <= 0 || (!loopback && !allowRemote)) {
        writeResponse(client, 502, R"({"message":"target refused"})");
        return;
    }

    auto* upstream = new QTcpSocket(client);
    connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream](QAbstractSocket::SocketError) {
        // Once connected, the end of the upstream is handled by its disconnected signal.
        if (!upstream->property("up").toBool())
            writeResponse(client, 502, R"({"message":"upstream unreachable"})");
    });
    // The client hears nothing until the upstream is connected, so a failed connection can still
    // be answered with 502.
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, request, tunnel, path] {
        upstream->setProperty("up", true);
        if (tunnel) {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        } else {
            QByteArray head = request.method + ' ' + path + ' ' + request.version + "\r\n";
            for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it) {
                // Header names were put in lower case by HeadReader, so these comparisons match
                // any spelling. Both kinds concern the client's link to the proxy, not the target.
                if (it.key().startsWith("proxy-") || it.key() == "connection")
                    continue;
                head += it.key() + ": " + it.value() + "\r\n";
            }
            // Asks the target to close after its reply, since only the first head on a client
            // connection is parsed and rewritten.
            head += "connection: close\r\n\r\n";
            upstream->write(head);
        }
        // These bytes came with the head, so they must go out before anything read from the client
        // later.
        if (!request.rest.isEmpty())
            upstream->write(request.rest);
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, [client, upstream] {
            // Passes on what is still buffered before the client's side is closed.
            client->write(upstream->readAll());
            client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        // Bytes that arrived while the upstream was connecting had no reader, and their signal has
        // passed; without this they would wait for the next one.
        if (client->bytesAvailable() > 0)
            upstream->write(client->readAll());
    });
    // Connecting comes last, once the handlers are in place. Only loopback targets have their port
    // mapped.
    upstream->connectToHost(host, static_cast<quint16>(loopback ? mappedPort(port) : port));
}

}  // namespace fakecore
