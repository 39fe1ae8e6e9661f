/*
 * Serves canned HTTP replies on loopback, among them oversized, deeply nested, slowly dripping or
 * wrongly announced ones. Each accepted socket gets a Connection in the map; onReadable() collects
 * one request, answer() finds the reply for its path and loads it into the Connection, and pump()
 * then sends it piece by piece. The pump is driven by bytesWritten, or by a timer when the reply
 * drips. forget() ends a connection and can be reached from several signals, so the handlers
 * capture the socket and look its Connection up again on each call.
 */
#include "fakes/hostile_panel.h"

#include <QTcpSocket>
#include <QTimer>

namespace app::test {

namespace {

constexpr qint64 kChunk = 64 * 1024;

// A status outside the listed ones goes out with the word "Status", so 503 is sent as "503
// Status".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

}  // namespace

struct HostilePanel::Connection {
    QByteArray received;
    QByteArray path;
    // Set by answer() and not cleared again: later input is dropped, so a connection serves one
    // request.
    bool answered = false;
    // What is still to be sent: the prepared bytes, then filler, then the tail.
    QByteArray pending;
    qint64 fillerLeft = 0;
    QByteArray tail;
    std::optional<std::chrono::milliseconds> drip;
    // Child of the socket, so it is deleted with it; stays null unless drip is set.
    QTimer* dripTimer = nullptr;
};

HostilePanel::Reply HostilePanel::Reply::json(QByteArray body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HostilePanel::Reply HostilePanel::Reply::html(QByteArray body, int status)
{
    Reply reply = json(std::move(body), status);
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// The filler is what remains of the wanted body size after the 9 opening and 2 closing bytes: for
// 1000 bytes it is 989, and the whole is one valid JSON string. The size must be at least 11, or
// the filler count turns negative.
HostilePanel::Reply HostilePanel::Reply::huge(qint64 bytes, bool announce)
{
    Reply reply;
    reply.body = R"({"data":")";
    reply.tail = R"("})";
    reply.generatedBytes = bytes - reply.body.size() - reply.tail.size();
    reply.announce = announce;
    return reply;
}

// The brackets balance, so only the depth is unusual: 3 levels give "[[[]]]".
HostilePanel::Reply HostilePanel::Reply::nested(int levels)
{
    return json(QByteArray(levels, '[') + QByteArray(levels, ']'));
}

HostilePanel::HostilePanel(QObject* parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &HostilePanel::onConnection);
}

HostilePanel::~HostilePanel()
{
    server.close();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        // Cutting the signals first keeps abort() from reaching forget(), which would take entries
        // out of the map during this loop.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        delete it.value();
    }
}

quint16 HostilePanel::start()
{
    // A repeated call keeps the port already in use; port 0 lets the system pick a free one.
    if (!server.isListening())
        server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString HostilePanel::apiUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

void HostilePanel::route(const QByteArray& path, Reply reply)
{
    routes.insert(path, std::move(reply));
}

int HostilePanel::sending() const
{
    // An answered connection stays in the map until forget() takes it out, so this counts the
    // replies still under way.
    int count = 0;
    for (const Connection* connection : connections)
        count += connection->answered ? 1 : 0;
    return count;
}

void HostilePanel::onConnection()
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            const Connection* connection = connections.value(socket);
            if (connection && !connection->drip)
                pump(socket);  // a dripping answer moves on its timer only
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        // A client that went away shows as a failed write or read.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { forget(socket); });
    }
}

void HostilePanel::forget(QTcpSocket* socket)
{
    // The entry leaves the map before abort(), so a nested call or a late drip tick finds nothing
    // and returns. The socket goes through deleteLater() because this can run inside one of its
    // own signals.
    Connection* connection = connections.take(socket);
    if (!connection)
        return;
    delete connection;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HostilePanel::onReadable(QTcpSocket* socket)
{
    Connection* connection = connections.value(socket);
    if (!connection || connection->answered) {
        socket->readAll();
        return;
    }
    connection->received += socket->readAll();
    const qsizetype headEnd = connection->received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = connection->received.left(headEnd);
    qint64 bodyLength = 0;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            bodyLength = trimmed.mid(15).trimmed().toLongLong();
    }
    // A request may come in several reads. With a head of 80 bytes and a Content-Length of 20 the
    // answer waits for 104 bytes, 4 of them the separator.
    if (connection->received.size() < headEnd + 4 + bodyLength)
        return;
    const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
    // value(1) gives an empty path when the request line has no second word.
    QByteArray path = requestLine.value(1);
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    answer(socket, path);
}

void HostilePanel::answer(QTcpSocket* socket, const QByteArray& path)
{
    Connection* connection = connections.value(socket);
    connection->answered = true;
    connection->path = path;
    // Counted before the lookup, so paths without a route are counted too.
    ++counts[path];
    const Reply reply = routes.value(path, Reply::json(R"({"message":"not found"})", 404));
    const qint64 length = reply.body.size() + reply.generatedBytes + reply.tail.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // announcedLength changes the header alone, not the bytes sent, so the two can disagree on
    // purpose. Without the header the client learns the end from the close.
    if (reply.announce)
        head += "Content-Length: " + QByteArray::number(reply.announcedLength.value_or(length)) + "\r\n";
    head += "Connection: close\r\n\r\n";
    connection->pending = head + reply.body;
    connection->fillerLeft = reply.generatedBytes;
    connection->tail = reply.tail;
    connection->drip = reply.drip;
    if (connection->drip) {
        connection->dripTimer = new QTimer(socket);
        connect(connection->dripTimer, &QTimer::timeout, this, [this, socket] { pump(socket); });
        connection->dripTimer->start(*connection->drip);
        return;
    }
    pump(socket);
}

void HostilePanel::pump(QTcpSocket* socket)
{
    Connection* connection = connections.value(socket);
    if (!connection || !connection->answered)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        forget(socket);
        return;
    }
    if (connection->drip) {
        // One byte per tick, whatever was written before.
        if (connection->pending.isEmpty() && connection->fillerLeft > 0) {
            // Filler sent here is not added to fillerSent; only the undripped way below counts it.
            connection->pending = QByteArray(1, 'x');
            --connection->fillerLeft;
        } else if (connection->pending.isEmpty() && !connection->tail.isEmpty()) {
            connection->pending = std::exchange(connection->tail, {});
        }
        if (connection->pending.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(connection->pending.left(1));
        connection->pending.remove(0, 1);
        return;
    }
    // Keep a bounded amount queued in the socket: the next chunk goes when the last one left.
    if (socket->bytesToWrite() > kChunk)
        return;
    // Each call writes at most one piece, and the bytesWritten signal that follows brings the next
    // call.
    if (!connection->pending.isEmpty()) {
        socket->write(std::exchange(connection->pending, {}));
        return;
    }
    if (connection->fillerLeft > 0) {
        // A filler of 150000 bytes goes out as 65536, 65536 and 18928.
        const qint64 size = qMin(kChunk, connection->fillerLeft);
        connection->fillerLeft -= size;
        fillerSent[connection->path] += size;
        socket->write(QByteArray(size, 'x'));
        return;
    }
    if (!connection->tail.isEmpty()) {
        socket->write(std::exchange(connection->tail, {}));
        return;
    }
    // With bytes still queued nothing happens yet; a later bytesWritten comes back here and
    // closes.
    if (socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
}

}  // namespace app::test
