#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace app::test {

// A small forwarding HTTP proxy on 127.0.0.1 (plain HTTP, absolute-form requests, one request per
// connection). It forwards only to loopback targets; a target port can be mapped to another one, so
// that an address refused directly answers through the proxy. Every request is recorded.
class LoopbackHttpProxy : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString method;
        QString url;
    };

    explicit LoopbackHttpProxy(QObject* parent = nullptr);
    ~LoopbackHttpProxy() override;

    // Listens on 127.0.0.1:<port> (0: any free port); false when the port is taken.
    bool start(quint16 port = 0);
    // Stops listening and drops every open connection.
    void stop();
    quint16 port() const { return _port; }
    bool isListening() const { return _server.isListening(); }

    // Requests for 127.0.0.1:<from> go to 127.0.0.1:<to>.
    void mapPort(quint16 from, quint16 to) { _portMap.insert(from, to); }

    const QList<Request>& requests() const { return _requests; }
    int count() const { return int(_requests.size()); }

private:
    void handleConnection(class QTcpSocket* client);

    QTcpServer _server;
    quint16 _port = 0;
    QMap<quint16, quint16> _portMap;
    QList<Request> _requests;
};

}  // namespace app::test
