#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace app::test {

// A self-signed certificate for 127.0.0.1 made for one test run, with its key.
struct LoopbackCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static LoopbackCertificate generate();
};

// Trusts a certificate for every later TLS connection of this process (the default configuration).
void trustCertificate(const QSslCertificate& certificate);

// An HTTPS server on a random loopback port that answers every GET with one scripted reply, sent in
// chunks on later turns of the event loop so that the client sees the body arrive piece by piece.
class TlsTestServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool sendLength = true;  // without it the body ends when the connection closes
        int cutAfter = -1;       // closes the connection after this many body bytes
        bool stall = false;      // with cutAfter: keeps the connection open and sends nothing more
        int chunkSize = 16 * 1024;
    };

    explicit TlsTestServer(const LoopbackCertificate& identity, QObject* parent = nullptr);

    quint16 port() const { return server.serverPort(); }
    QString url(const QString& path) const;
    void setReply(Reply value) { reply = std::move(value); }
    // The request paths in the order they came.
    const QStringList& paths() const { return requested; }

private:
    void serve(QSslSocket* socket);
    void answer(QSslSocket* socket);

    QSslServer server;
    Reply reply;
    QStringList requested;
};

}  // namespace app::test
