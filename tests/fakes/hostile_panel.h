#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace app::test {

// A panel that misbehaves the way a broken or hostile server, a captive portal or a CDN error page
// does. A raw TCP server on loopback: each connection gets one scripted answer per path (the query
// is ignored), then the connection is closed. Paths without a script answer 404.
class HostilePanel : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        // The body as given, followed by `generatedBytes` bytes of filler made while sending (never
        // held whole): a huge reply costs this server no memory.
        QByteArray body;
        qint64 generatedBytes = 0;
        // The closing bytes after the filler (with body and filler: one JSON text).
        QByteArray tail;
        // Content-Length as announced: the true length when absent, none at all when `announce` is false
        // (the body then ends when the connection closes).
        std::optional<qint64> announcedLength;
        bool announce = true;
        // One byte of the answer (head included) per interval, when set.
        std::optional<std::chrono::milliseconds> drip;

        static Reply json(QByteArray body, int status = 200);
        static Reply html(QByteArray body, int status = 200);
        // `{"data":"xxx...x"}` with `bytes` bytes in all.
        static Reply huge(qint64 bytes, bool announce = true);
        // `levels` nested lists: "[[[...]]]".
        static Reply nested(int levels);
    };

    explicit HostilePanel(QObject* parent = nullptr);
    ~HostilePanel() override;

    quint16 start();
    QString apiUrl() const;  // "http://127.0.0.1:<port>"

    void route(const QByteArray& path, Reply reply);
    int countTo(const QByteArray& path) const { return counts.value(path); }
    // Filler bytes handed to the sockets of the answers to a path so far.
    qint64 fillerSentTo(const QByteArray& path) const { return fillerSent.value(path); }
    // Connections still sending their answer.
    int sending() const;

private:
    struct Connection;
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& path);
    void pump(QTcpSocket* socket);
    void forget(QTcpSocket* socket);

    QTcpServer server;
    QHash<QByteArray, Reply> routes;
    QHash<QByteArray, int> counts;
    QHash<QByteArray, qint64> fillerSent;
    QHash<QTcpSocket*, Connection*> connections;
};

}  // namespace app::test
