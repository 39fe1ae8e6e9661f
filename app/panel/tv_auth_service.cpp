/*
 * Runs a small HTTP server that accepts one login from another device. startServer opens the port
 * and clears the pairing state, and buildQrPayload then creates the secret, so it has to be called
 * after the start. Each connection gathers bytes until one request is complete and passes it to
 * handleRequest, which routes it, lets handleAuthorize check and store the login, replies, runs
 * the callback and stops the server. The pairing state is _secret with _authorized: a login needs
 * a current secret and no login accepted since the start.
 */
#include "panel/tv_auth_service.h"

#include "log/log.h"
#include "log/redaction.h"
#include "panel/token_service.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <array>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A connection that has not sent its whole request by then is dropped.
constexpr int requestTimeoutMs = 10000;

void tlog(const QString& line)
{
    logLine(u"TvAuthService", line);
}

// Building the body through the JSON library escapes quotes and line breaks in the text;
// "Forbidden" becomes {"error":"Forbidden"}.
QByteArray errorBody(const QString& text)
{
    return QByteArray::fromStdString(Json{{"error", text.toStdString()}}.dump());
}

// Covers the codes this service sends; 500 has no case of its own and takes the default.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
    }
}

// A member that must be a text when present; null reads as absent.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // A number or list here throws, and handleAuthorize turns that into a 500 reply carrying this
    // text.
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// State of one socket, shared by its read handler and its timeout. Once handled is set, later
// bytes are ignored and the timeout leaves the socket alone.
struct Connection {
    QByteArray buffer;
    bool handled = false;
};

}  // namespace

TvAuthService& TvAuthService::instance()
{
    // Created on first use and left allocated, so no destructor runs while the process shuts down.
    static TvAuthService* service = new TvAuthService();
    return *service;
}

// With a configured port of 0 the system picks one, which only the listening server knows. The QR
// payload and the origin check both need that real port.
quint16 TvAuthService::port() const
{
    return _server ? _server->serverPort() : _port;
}

QCoro::Task<bool> TvAuthService::startServer()
{
    // A repeated start keeps the secret and the accepted flag, so a QR code already on screen
    // stays valid.
    if (_server) {
        tlog(QStringLiteral("服务器已在运行"));
        co_return true;
    }
    auto* server = new QTcpServer(this);
    // If the port is taken, _server stays null and a later call can try again.
    if (!server->listen(_listenAddress, _port)) {
        tlog(QStringLiteral("启动服务器失败: ") + server->errorString());
        delete server;
        co_return false;
    }
    // Connections are announced through the event loop, so none is missed between listen and this
    // connect.
    connect(server, &QTcpServer::newConnection, this, &TvAuthService::onNewConnection);
    _server = server;
    // A new start begins a new pairing. Until buildQrPayload sets a secret, secretMatches refuses
    // whatever is offered.
    _secret.reset();
    _authorized = false;
    tlog(QStringLiteral("服务器启动: %1:%2").arg(_listenAddress.toString()).arg(server->serverPort()));
    co_return true;
}

void TvAuthService::stopServer()
{
    if (_server) {
        // Deletion is deferred to the event loop because this may run below code that still uses
        // the server. Clearing the pointer at once makes isRunning false and lets startServer
        // create a new one.
        _server->close();
        _server->deleteLater();
        _server = nullptr;
    }
    _secret.reset();
    tlog(QStringLiteral("服务器已停止"));
}

std::optional<QString> TvAuthService::chooseLanIp(const QList<QHostAddress>& addresses)
{
    QList<QHostAddress> candidates;
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            candidates.append(address);
    }
    for (const QHostAddress& address : candidates) {
        if (address.toString().startsWith(QLatin1String("192.168.")))
            return address.toString();
    }
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first().toString();
}

std::optional<QString> TvAuthService::findLanIp()
{
    // A found address is reused until setAddressSource clears it, and isForeignOrigin compares
    // against this stored value. A failed search is not stored, so the next call looks again.
    if (_lanIp)
        return _lanIp;
    const QList<QHostAddress> addresses = _addressSource ? _addressSource() : QNetworkInterface::allAddresses();
    const std::optional<QString> chosen = chooseLanIp(addresses);
    if (!chosen)
        return std::nullopt;
    if (chosen->startsWith(QLatin1String("192.168.")))
        tlog(QStringLiteral("找到局域网 IP: ") + *chosen);
    else
        tlog(QStringLiteral("使用 IP: ") + *chosen);
    _lanIp = chosen;
    return _lanIp;
}

std::optional<QString> TvAuthService::buildQrPayload()
{
    // The address is looked up before the secret is drawn, so a failure here leaves the previous
    // secret in force.
    const std::optional<QString> ip = findLanIp();
    if (!ip) {
        tlog(QStringLiteral("无法获取局域网 IP"));
        return std::nullopt;
    }
    // QRandomGenerator::system() draws from the operating system's secure source.
    std::array<quint32, secretBytes / sizeof(quint32)> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // Four 32-bit words make 16 bytes, written as 32 lowercase hex characters. The comparison is
    // byte by byte, so a device must send the text back in the same case.
    _secret = QByteArray(reinterpret_cast<const char*>(words.data()), secretBytes).toHex();
    const Json payload{{"type", "vemra_tv_auth"},
                       {"ip", ip->toStdString()},
                       {"port", port()},
                       {"timestamp", Clock::instance().nowMs()},
                       {"secret", _secret->toStdString()}};
    return QString::fromStdString(payload.dump());
}

void TvAuthService::onNewConnection()
{
    if (!_server)
        return;
    // Empties the queue, so connections that arrived together are all set up in one call.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        // The connection outlives a server that is stopped while the reply is written.
        socket->setParent(nullptr);
        auto connection = std::make_shared<Connection>();
        // Without a parent the socket has no owner, so it deletes itself once the connection ends.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is also the context object, so this handler goes away with it and the raw
        // pointer stays valid inside. A request may arrive in pieces: each call appends to the
        // buffer and examines it again from the start.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
            if (connection->handled)
                return;
            connection->buffer += socket->readAll();
            const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
            // Marks the connection as handled before replying, so nothing that arrives later can
            // trigger a second reply.
            auto refuse = [&](int status, const QString& text) {
                connection->handled = true;
                writeReply(socket, {status, errorBody(text)});
            };
            if (headerEnd < 0) {
                // Limits how much is stored while the blank line that ends the header is still
                // missing.
                if (connection->buffer.size() > maxHeaderBytes)
                    refuse(431, QStringLiteral("Request header too large"));
                return;
            }
            // Needed beside the check above: a 9000-byte header that arrives complete in one read
            // has its end found at once and would skip that check.
            if (headerEnd > maxHeaderBytes) {
                refuse(431, QStringLiteral("Request header too large"));
                return;
            }
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes below.
            const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            // Expects exactly three parts, as in "POST /authorize HTTP/1.1". A doubled space
            // yields an empty fourth part and a 400 reply; the version itself is not examined.
            if (requestLine.size() != 3) {
                refuse(400, QStringLiteral("Bad request"));
                return;
            }
            QList<QPair<QByteArray, QByteArray>> headers;
            qint64 contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // A line without a colon, or with nothing before it, is skipped rather than
                // refused.
                if (colon <= 0)
                    continue;
                // Names are lowercased so that the comparisons here and the "origin" test in
                // handleRequest work for any spelling.
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                headers.append({name, value});
                // The body is measured by Content-Length alone, so a transfer coding such as
                // chunked cannot be read and is refused.
                if (name == "transfer-encoding") {
                    refuse(411, QStringLiteral("Length required"));
                    return;
                }
                if (name == "content-length") {
                    bool ok = false;
                    contentLength = value.toLongLong(&ok);
                    // Text that is not a number, a value too large for 64 bits and a negative
                    // value all end here. Without the header the length stays 0 and the body is
                    // empty.
                    if (!ok || contentLength < 0) {
                        refuse(400, QStringLiteral("Bad request"));
                        return;
                    }
                }
            }
            // Judged by the announced length, so an oversized request is refused without waiting
            // for its body.
            if (contentLength > maxBodyBytes) {
                refuse(413, QStringLiteral("Request body too large"));
                return;
            }
            const qsizetype bodyStart = headerEnd + 4;
            // With the blank line found at 120 the body starts at 124; a length of 50 then needs
            // 174 bytes in the buffer. Until then the next read continues the work.
            if (connection->buffer.size() - bodyStart < contentLength)
                return;  // more to come
            // Set before the handler starts, because the handler can suspend while the token is
            // saved. Otherwise the timeout could abort the socket before its reply, or further
            // bytes could start a second request.
            connection->handled = true;
            handleRequest(socket, requestLine[0], requestLine[1], headers,
                          connection->buffer.mid(bodyStart, contentLength));  // runs on its own
        });
        // The time runs from the moment the connection is taken up and is not extended by partial
        // data. The socket is then dropped without a reply.
        QTimer::singleShot(requestTimeoutMs, socket, [socket, connection] {
            if (!connection->handled)
                socket->abort();
        });
        // Covers errors that leave the socket unconnected. Scheduling the deletion twice does no
        // harm, as Qt deletes the object once.
        connect(socket, &QTcpSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
        });
    }
}

bool TvAuthService::isForeignOrigin(const QByteArray& origin) const
{
    // Devices post without an Origin header; a browser page may only come from this server itself.
    const QString own = QStringLiteral("http://%1:%2").arg(_lanIp.value_or(QString())).arg(port());
    return QString::fromUtf8(origin) != own;
}

bool TvAuthService::secretMatches(const QString& offered) const
{
    // There is no secret between a start and the first QR code, nor after a login was accepted.
    if (!_secret)
        return false;
    const QByteArray given = offered.toUtf8();
    const QByteArray& expected = *_secret;
    if (given.size() != expected.size())
        return false;  // the length is public, the content is not
    // Every differing bit is collected, and the loop does not stop at the first mismatch, so its
    // duration does not tell how much was right. For "a1" against "a2" the last step gives 0x31 ^
    // 0x32 = 3, which is not zero.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

// The arguments are taken by value because this coroutine can outlive the read handler that
// started it. The socket is a QPointer because it may be deleted during the await, which is why it
// is tested before each reply.
QCoro::Task<> TvAuthService::handleRequest(QPointer<QTcpSocket> socket, QByteArray method, QByteArray target,
                                           QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
{
    // Cuts off the query, so "/authorize?x=1" is routed as "/authorize" and the query stays out of
    // the log.
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    tlog(QStringLiteral("收到请求: %1 %2").arg(QString::fromLatin1(method), QString::fromUtf8(path)));
    // Runs before the method is looked at, so OPTIONS and unknown paths are covered too.
    for (const auto& [name, value] : headers) {
        if (name == "origin" && isForeignOrigin(value)) {
            tlog(QStringLiteral("拒绝来自其他来源的请求"));
            if (socket)
                writeReply(socket, {403, errorBody(QStringLiteral("Forbidden"))});
            co_return;
        }
    }
    // The reply has no Access-Control headers, so a browser's preflight request gains no
    // permission from it.
    if (method == "OPTIONS") {
        if (socket)
            writeReply(socket, {200, {}});
        co_return;
    }
    if (method != "POST" || path != "/authorize") {
        if (socket)
            writeReply(socket, {404, errorBody(QStringLiteral("Not found"))});
        co_return;
    }
    // The device may disconnect during this await. The login then still counts: only the reply is
    // left out, and the callback runs as usual.
    Reply reply = co_await handleAuthorize(body);
    if (socket)
        writeReply(socket, reply);
    if (reply.status != 200)
        co_return;
    // Accepted: handleAuthorize has read and checked these members.
    const Json accepted = Json::parse(body.toStdString());
    const QString token = QString::fromStdString(accepted["token"].get<std::string>());
    const QString apiUrl = QString::fromStdString(accepted["apiUrl"].get<std::string>());
    std::optional<QString> email;
    if (accepted.contains("email") && accepted["email"].is_string())
        email = QString::fromStdString(accepted["email"].get<std::string>());
    // Comes after the token is stored and the reply is handed to the socket. The callback may stop
    // the server itself, hence the test of _server afterwards.
    if (onAuthorized)
        onAuthorized(token, apiUrl, email);
    // One login per pairing: nothing more is accepted on this server.
    if (_server)
        stopServer();
}

// Checks run in a fixed order: encoding, JSON object, member types, pairing secret, then token and
// apiUrl. The 400 replies come before the secret is used up, so a device can correct its request
// and try again with the same QR code.
QCoro::Task<TvAuthService::Reply> TvAuthService::handleAuthorize(QByteArray body)
{
    try {
        // Stateless makes a character cut off at the end of the body an error, instead of
        // something kept for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(body);  // the conversion runs the decoder
        Q_UNUSED(text);
        if (decoder.hasError())
            throw std::runtime_error("Request body is not valid UTF-8");
        // Declared outside the inner try so that a failed parse can still be logged before it is
        // refused.
        Json json;
        bool isObject = false;
        try {
            json = Json::parse(body.toStdString());
            isObject = json.is_object();
        } catch (const std::exception&) {
        }
        // Only the redacted form is logged. A body that is not an object cannot be redacted member
        // by member, so a fixed marker stands in for it.
        tlog(QStringLiteral("收到授权数据: ") +
             (isObject ? QString::fromStdString(redaction::redactJson(json).dump())
                       : QString::fromLatin1(redaction::kRedacted)));
        if (!isObject)
            throw std::runtime_error("Request body is not a JSON object");
        const std::optional<QString> token = optionalText(json, "token");
        const std::optional<QString> apiUrl = optionalText(json, "apiUrl");
        // Called for its type check alone: a mistyped email is refused here, before the pairing is
        // used up.
        optionalText(json, "email");
        const std::optional<QString> secret = optionalText(json, "secret");
        // A missing secret, a wrong one and a pairing already used get the same answer, so the
        // reply does not tell them apart.
        if (_authorized || !secret || !secretMatches(*secret)) {
            tlog(QStringLiteral("配对密钥无效，拒绝授权"));
            co_return Reply{403, errorBody(QStringLiteral("Invalid pairing secret"))};
        }
        if (!token || !apiUrl)
            co_return Reply{400, errorBody(QStringLiteral("Missing token or apiUrl"))};
        if (token->isEmpty())
            co_return Reply{400, errorBody(QStringLiteral("Empty token"))};
        // The pairing is used up before anything is awaited, so a second request cannot reuse it.
        _authorized = true;
        _secret.reset();
        // If saving throws, the handler below answers 500 and the pairing stays used up.
        co_await TokenService::instance().saveToken(*token);
        tlog(QStringLiteral("✅ Token 已保存"));
        co_return Reply{200, QByteArrayLiteral("{\"success\":true}")};
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        tlog(QStringLiteral("处理授权请求失败: ") + text);
        co_return Reply{500, errorBody(text)};
    }
}

void TvAuthService::writeReply(QTcpSocket* socket, const Reply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // A reply without a body, as for OPTIONS, has no content type but still states a length of 0.
    if (!reply.body.isEmpty())
        head += "Content-Type: application/json; charset=utf-8\r\n";
    // The length counts bytes of the encoded body, not characters. "Connection: close" matches the
    // read handler, which takes one request per connection.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + reply.body);
    // Qt sends the bytes still waiting before it closes; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

}  // namespace app
