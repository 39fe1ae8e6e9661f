/*
 * Collects a client's bytes until one whole request is there, records it, then opens a second
 * socket to the target and copies the answer back as it arrives. The state of a connection lives
 * in the lambdas of handleConnection(), held by shared pointers, while the port map and the
 * request list belong to the proxy and serve all connections. Everything after start() is driven
 * by signals, so the thread that owns the proxy must run its event loop. The end of either socket
 * also ends the other.
 */
#include "fakes/loopback_http_proxy.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace app::test {

LoopbackHttpProxy::LoopbackHttpProxy(QObject* parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = _server.nextPendingConnection())
            handleConnection(client);
    });
}

LoopbackHttpProxy::~LoopbackHttpProxy()
{
    stop();
}

bool LoopbackHttpProxy::start(quint16 port)
{
    if (!_server.listen(QHostAddress::LocalHost, port))
        return false;
    _port = _server.serverPort();
    return true;
}

void LoopbackHttpProxy::stop()
{
    _server.close();
    // Finds client and upstream sockets alike, since both have this object as parent. Their
    // handlers delete with deleteLater(), so no pointer in the list dangles while the loop runs.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

void LoopbackHttpProxy::handleConnection(QTcpSocket* client)
{
    // The socket arrives as a child of _server, which is a member and not a child of this object:
    // without the new parent, stop() would not find it.
    client->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    auto started = std::make_shared<bool>(false);
    QPointer<QTcpSocket> clientGuard(client);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, started, clientGuard] {
        buffer->append(client->readAll());
        if (*started)
            return;
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        qsizetype contentLength = 0;
        QByteArray forwardedHeaders;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-length")
                contentLength = line.mid(colon + 1).trimmed().toLongLong();
            // These headers concern only the client's own connection. The request gets
            // "Connection: close" instead, so that the upstream closes after its answer, which in
            // turn closes the client.
            if (name == "proxy-connection" || name == "connection" || name == "keep-alive")
                continue;
            forwardedHeaders += line + "\r\n";
        }
        // With headerEnd at 100 and a Content-Length of 20, the request is complete at 124 bytes;
        // until then each readyRead parses the head again. Without the header the length stays 0
        // and the body is empty.
        if (buffer->size() < headerEnd + 4 + contentLength)
            return;
        *started = true;
        const QByteArray method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        _requests.append({QString::fromLatin1(method), target.toString()});
        const QByteArray body = buffer->mid(headerEnd + 4, contentLength);

        auto answerError = [clientGuard] {
            if (!clientGuard)
                return;
            clientGuard->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            clientGuard->disconnectFromHost();
        };
        const QString host = target.host();
        if (host != u"127.0.0.1" && host != u"localhost") {
            answerError();  // this proxy never leaves the machine
            return;
        }
        quint16 port = quint16(target.port(80));
        port = _portMap.value(port, port);
        auto* upstream = new QTcpSocket(this);
        // Without this an application-wide proxy would apply here too, and if that were this
        // proxy, the request would come back to it.
        upstream->setProxy(QNetworkProxy::NoProxy);
        QByteArray path = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (path.isEmpty())
            path = "/";
        const QByteArray request = method + ' ' + path + " HTTP/1.1\r\n" + forwardedHeaders
            + "Connection: close\r\n\r\n" + body;
        // Tells a failed connect, which needs the 502, from an error after it, such as the remote
        // close that ends an ordinary answer: there a 502 would land behind relayed data.
        auto connectedOnce = std::make_shared<bool>(false);
        connect(upstream, &QTcpSocket::connected, upstream, [upstream, request, connectedOnce] {
            *connectedOnce = true;
            upstream->write(request);
        });
        connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, clientGuard] {
            const QByteArray data = upstream->readAll();
            if (clientGuard)
                clientGuard->write(data);
        });
        connect(upstream, &QTcpSocket::disconnected, upstream, [upstream, clientGuard] {
            if (clientGuard)
                clientGuard->disconnectFromHost();
            upstream->deleteLater();
        });
        connect(upstream, &QTcpSocket::errorOccurred, upstream,
                [upstream, answerError, connectedOnce](QAbstractSocket::SocketError) {
            if (!*connectedOnce) {
                answerError();
                upstream->deleteLater();
            }
        });
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::abort);
        upstream->connectToHost(QHostAddress::LocalHost, port);
    });
}

}  // namespace app::test
