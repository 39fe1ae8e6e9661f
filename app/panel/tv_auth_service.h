#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <QCoroTask>

#include <functional>
#include <optional>

class QTcpSocket;

namespace app {

// Lets a device on the local network sign this client in: the TV login page starts a small HTTP
// server on port 8899 and shows a QR code naming this machine's LAN address, the port and a fresh
// one-time pairing secret. The device posts a panel token with that secret to "/authorize"; the
// token is stored as the client's credential and the page's callback moves on.
//
// The endpoint is reachable from the whole LAN and unauthenticated, so it accepts a login only with
// the current pairing secret (compared in constant time), refuses browser requests from other
// origins, caps what it reads and shuts down after the first success.
class TvAuthService : public QObject {
    Q_OBJECT
public:
    using AuthorizedCallback = std::function<void(QString token, QString apiUrl, std::optional<QString> email)>;

    static TvAuthService& instance();

    // True when the server runs (also when it was running already), false when it could not start.
    QCoro::Task<bool> startServer();
    // The QR text: {"type","ip","port","timestamp","secret"}. Every call makes a new pairing secret,
    // so only the QR code shown last can sign in. None when no LAN address is found.
    std::optional<QString> buildQrPayload();
    // Closes the server and forgets the pairing secret. Requests already being handled finish.
    void stopServer();
    bool isRunning() const { return _server != nullptr; }

    // Set by the TV login page after a successful start.
    AuthorizedCallback onAuthorized;

    // The port to listen on (8899; tests use 0 for any free port) and, once running, the bound port.
    void setPort(quint16 port) { _port = port; }
    quint16 port() const;
    // All IPv4 interfaces by default; tests bind loopback only.
    void setListenAddress(QHostAddress address) { _listenAddress = std::move(address); }

    // The LAN address to publish from a list of interface addresses: the first "192.168." address,
    // else the first non-loopback IPv4 address.
    static std::optional<QString> chooseLanIp(const QList<QHostAddress>& addresses);
    // Where the interface addresses come from (tests give a fixed list); forgets the chosen address.
    void setAddressSource(std::function<QList<QHostAddress>()> source)
    {
        _addressSource = std::move(source);
        _lanIp.reset();
    }

    static constexpr quint16 defaultPort = 8899;
    static constexpr int maxHeaderBytes = 8 * 1024;
    static constexpr int maxBodyBytes = 16 * 1024;
    static constexpr int secretBytes = 16;  // 128 bits

private:
    TvAuthService() = default;

    struct Reply {
        int status = 200;
        QByteArray body;
    };

    std::optional<QString> findLanIp();
    void onNewConnection();
    QCoro::Task<> handleRequest(QPointer<QTcpSocket> socket, QByteArray method, QByteArray target,
                                QList<QPair<QByteArray, QByteArray>> headers, QByteArray body);
    QCoro::Task<Reply> handleAuthorize(QByteArray body);
    bool isForeignOrigin(const QByteArray& origin) const;
    bool secretMatches(const QString& offered) const;
    static void writeReply(QTcpSocket* socket, const Reply& reply);

    QPointer<QTcpServer> _server;
    std::optional<QString> _lanIp;
    std::optional<QByteArray> _secret;
    quint16 _port = defaultPort;
    QHostAddress _listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    std::function<QList<QHostAddress>()> _addressSource;
    bool _authorized = false;  // a login was accepted since the last start
};

}  // namespace app
