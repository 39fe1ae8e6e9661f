#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace fakecore {

// One parsed HTTP request head.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray rest;                        // bytes after the head
};

// Reads a request head from a socket and hands it on once.
class HeadReader : public QObject {
    Q_OBJECT
public:
    HeadReader(QTcpSocket* socket, std::function<void(const HttpRequest&)> onHead);

private:
    void read();

    QTcpSocket* socket;
    QByteArray buffer;
    std::function<void(const HttpRequest&)> onHead;
    bool handled = false;
};

// The answer of the controller to one request: a status with a JSON body, no answer at all, or a body
// that never ends.
struct ControllerAnswer {
    enum Kind { respond, hang, drop, endless } kind = respond;
    int status = 200;
    QByteArray body;
    int waitMs = 0;
    bool held = false;  // answered when the controller's owner lets it go (onHeld), not by a timer
};

// The core's external controller: plain HTTP on loopback.
class Controller : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ControllerAnswer(const HttpRequest&)>;
    Controller(Handler handler, QObject* parent);
    bool listen(int port);
    void close() { server.close(); }
    bool isListening() const { return server.isListening(); }
    int port() const { return server.serverPort(); }

    std::function<void(int delta)> onDelayInFlight;
    std::function<void(std::function<void()> send)> onHeld;

private:
    QTcpServer server;
    Handler handler;
};

// The mixed port: an HTTP proxy (plain requests and CONNECT) that forwards directly.
class MixedProxy : public QObject {
    Q_OBJECT
public:
    MixedProxy(bool allowRemote, std::function<void(const QByteArray&)> record, QObject* parent);
    bool listen(int port);
    void close() { server.close(); }
    bool isListening() const { return server.isListening(); }
    int port() const { return server.serverPort(); }

private:
    void handle(QTcpSocket* client, const HttpRequest& request);

    QTcpServer server;
    bool allowRemote;
    std::function<void(const QByteArray&)> record;
};

}  // namespace fakecore
