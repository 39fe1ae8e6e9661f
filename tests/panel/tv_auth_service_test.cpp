// The TV login server: a LAN device signs the client in with the pairing secret of the QR code.
#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/secure_storage.h"
#include "panel/token_service.h"
#include "panel/tv_auth_service.h"

#include <nlohmann/json.hpp>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// The defaults double as the result of a failed connection: status 0 matches none of the expected
// codes.
struct RawReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Sends raw bytes to the server and reads until it closes the connection.
RawReply exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(request);
    QByteArray received;
    // Reading goes on while waiting, because a reply may arrive in several pieces. The end is
    // recognised by the server closing the connection, not by Content-Length.
    waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Picks up bytes that came in between the last read and the moment the connection was seen as
    // closed.
    received += socket.readAll();
    RawReply reply;
    // The first blank line separates head and body, and the + 4 below skips its four characters.
    // Without a blank line, split is -1 and the body stays empty.
    const qsizetype split = received.indexOf("\r\n\r\n");
    reply.head = received.left(split);
    reply.body = split < 0 ? QByteArray() : received.mid(split + 4);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset 9. An
    // empty or garbled reply turns into 0.
    reply.status = received.mid(9, 3).toInt();
    return reply;
}

// Content-Length is worked out from the body, so it always fits. Each extra header must bring its
// own line ending, since the next header follows directly.
QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                   const QByteArray& extraHeaders = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class TvAuthServiceTest : public AppTest {
protected:
    // Brings the server up on the loopback address with port 0, which lets the system pick a free
    // port; the real number is known after the start. A fixed address list makes the address in
    // the QR payload independent of the machine. The secret is taken from that payload, just as a
    // scanning device would get it.
    void SetUp() override
    {
        service.setListenAddress(QHostAddress::LocalHost);
        service.setPort(0);
        service.setAddressSource([] {
            return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("10.0.0.5")),
                                       QHostAddress(QStringLiteral("192.168.1.20"))};
        });
        service.onAuthorized = [this](QString token, QString apiUrl, std::optional<QString> email) {
            // A missing email is recorded as "none", so that each call fills three strings and can
            // be compared as one list.
            authorized.append({token, apiUrl, email.value_or(QStringLiteral("none"))});
        };
        ASSERT_TRUE(awaitTask(service.startServer()));
        port = service.port();
        const std::optional<QString> payload = service.buildQrPayload();
        ASSERT_TRUE(payload);
        qr = Json::parse(payload->toStdString());
        secret = QByteArray::fromStdString(qr["secret"].get<std::string>());
    }

    // The service is one shared instance that outlives the fixture. The callback holds a pointer
    // to this fixture and has to be removed, and the stored token is cleared so that the next test
    // starts without one.
    void TearDown() override
    {
        service.stopServer();
        service.onAuthorized = nullptr;
        awaitTask(TokenService::instance().clear());
    }

    // Builds a complete, valid body in which just the token and the secret vary, so a refusal can
    // be traced to one of these two.
    QByteArray authorize(const QByteArray& token, const QByteArray& pairing) const
    {
        return QByteArray::fromStdString(
            Json{{"token", token.toStdString()}, {"apiUrl", "https://panel.example/"}, {"email", "tv@example.com"},
                 {"secret", pairing.toStdString()}}
                .dump());
    }

    // Reads the secure store directly, so the answer does not rest on what the token service holds
    // in memory.
    std::optional<QString> storedToken() { return awaitTask(secureRead(QStringLiteral("secure_auth_data"))); }

    TvAuthService& service = TvAuthService::instance();
    LogCapture log;
    quint16 port = 0;
    Json qr;
    QByteArray secret;
    QList<QStringList> authorized;
};

TEST_F(TvAuthServiceTest, QrPayloadCarriesAFreshPairingSecret)
{
    EXPECT_EQ(qr["type"], "vemra_tv_auth");
    EXPECT_EQ(qr["ip"], "192.168.1.20");
    EXPECT_EQ(qr["port"], port);
    EXPECT_TRUE(qr["timestamp"].is_number_integer());
    EXPECT_EQ(secret.size(), 32);  // 128 bits in hex
    // Building a payload is not a plain read: it replaces the pairing secret, and the one read in
    // SetUp stops working.
    const Json next = Json::parse(service.buildQrPayload()->toStdString());
    EXPECT_NE(next["secret"], qr["secret"]);
    // Only the QR code shown last can sign in.
    EXPECT_EQ(exchange(port, request("POST", "/authorize", authorize("tok", secret))).status, 403);
}

TEST_F(TvAuthServiceTest, RefusesWrongSecretEmptyTokenForeignOriginAndOversizedBodies)
{
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    // Changes the first character and nothing else. Swapping 0 for 1, and anything else for 0,
    // guarantees a difference at equal length, so the refusal cannot come from the length. The
    // copy keeps the real secret intact.
    const QByteArray wrong = QByteArray(secret).replace(0, 1, secret.startsWith('0') ? "1" : "0");
    // Status 403 stands for a bad secret or a foreign origin, 400 for missing or empty fields, 500
    // for a body that is not JSON, and 404 for another method or path, where even a trailing slash
    // counts. The "too large" case announces one byte over the limit but sends no body, so the 413
    // has to come from the header alone. A chunked body states no length and gets 411.
    const Case cases[] = {
        {"wrong secret", request("POST", "/authorize", authorize("tok", wrong)), 403},
        {"short secret", request("POST", "/authorize", authorize("tok", secret.left(8))), 403},
        {"no secret", request("POST", "/authorize", R"({"token":"tok","apiUrl":""})"), 403},
        {"empty token", request("POST", "/authorize", authorize("", secret)), 400},
        {"missing apiUrl", request("POST", "/authorize",
                                   QByteArray::fromStdString(Json{{"token", "tok"}, {"secret", secret.toStdString()}}.dump())), 400},
        {"foreign origin", request("POST", "/authorize", authorize("tok", secret), "Origin: http://evil.example\r\n"), 403},
        {"foreign preflight", request("OPTIONS", "/authorize", {}, "Origin: http://evil.example\r\n"), 403},
        {"not json", request("POST", "/authorize", "token=tok"), 500},
        {"get", request("GET", "/authorize", {}), 404},
        {"trailing slash", request("POST", "/authorize/", authorize("tok", secret)), 404},
        {"too large", "POST /authorize HTTP/1.1\r\nContent-Length: " + QByteArray::number(TvAuthService::maxBodyBytes + 1) + "\r\n\r\n", 413},
        {"chunked", "POST /authorize HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411},
    };
    // All cases share one running server and one secret, so no refusal may stop the server or
    // disturb the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = exchange(port, c.request);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        // Without this header a browser does not let a page from another origin read the reply.
        EXPECT_FALSE(reply.head.toLower().contains("access-control-allow-origin"));
    }
    EXPECT_EQ(exchange(port, request("GET", "/x", {})).body, QByteArray(R"({"error":"Not found"})"));
    // The checks after the loop cover all cases at once: no callback, nothing stored, and the
    // secret in no log line.
    EXPECT_TRUE(authorized.isEmpty());
    EXPECT_FALSE(storedToken());
    EXPECT_TRUE(service.isRunning());
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(secret)));
}

TEST_F(TvAuthServiceTest, AcceptsTheRightSecretExactlyOnceAndStops)
{
    // The query string does not take part in matching the path, so "?from=tv" still reaches the
    // handler. An Origin that names the server's own LAN address and port is accepted, in contrast
    // to the foreign one in the refusals.
    const RawReply accepted = exchange(
        port, request("POST", "/authorize?from=tv", authorize("panel-token-1", secret), "Origin: http://192.168.1.20:" +
                                                                                            QByteArray::number(port) + "\r\n"));
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, QByteArray(R"({"success":true})"));
    EXPECT_EQ(storedToken(), QStringLiteral("panel-token-1"));
    ASSERT_EQ(authorized.size(), 1);
    // The callback gets the address exactly as it was sent, with its trailing slash.
    EXPECT_EQ(authorized[0], (QStringList{QStringLiteral("panel-token-1"), QStringLiteral("https://panel.example/"),
                                          QStringLiteral("tv@example.com")}));
    EXPECT_TRUE(log.contains(QStringLiteral("[TvAuthService] ✅ Token 已保存")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("panel-token-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[TvAuthService] 服务器已停止")));

    // The server is gone after the first success; the secret died with it.
    EXPECT_FALSE(service.isRunning());
    // A real connection attempt shows that the port is closed, beyond what isRunning reports.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(500));
    ASSERT_TRUE(awaitTask(service.startServer()));
    // A restart must not revive the old secret. The port is asked for again because the system may
    // have picked another one, and no new QR payload has been built at this point.
    const RawReply replay = exchange(service.port(), request("POST", "/authorize", authorize("panel-token-2", secret)));
    EXPECT_EQ(replay.status, 403);
    EXPECT_EQ(storedToken(), QStringLiteral("panel-token-1"));
    EXPECT_EQ(authorized.size(), 1);
}

TEST_F(TvAuthServiceTest, LanAddressChoiceAndRestart)
{
    using A = QHostAddress;
    // A 192.168 address is preferred over a 10 address even when it comes later in the list.
    // Loopback addresses of both IP versions are passed over, and if nothing else is left there is
    // no address.
    EXPECT_EQ(TvAuthService::chooseLanIp({A(QStringLiteral("10.0.0.5")), A(QStringLiteral("192.168.1.20"))}),
              QStringLiteral("192.168.1.20"));
    EXPECT_EQ(TvAuthService::chooseLanIp({A(QStringLiteral("127.0.0.1")), A(QStringLiteral("10.0.0.5"))}),
              QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TvAuthService::chooseLanIp({A(QStringLiteral("127.0.0.1")), A(QStringLiteral("::1"))}), std::nullopt);

    // Starting a running server succeeds without touching it: the port stays the same, so a QR
    // code already on screen keeps pointing to the right place.
    EXPECT_TRUE(awaitTask(service.startServer()));
    EXPECT_TRUE(log.contains(QStringLiteral("[TvAuthService] 服务器已在运行")));
    EXPECT_EQ(service.port(), port);

    // A taken port is a failed start.
    service.stopServer();
    // The blocker takes a port first and the service is then told to use that very one, so the
    // conflict is certain and does not rest on a guessed number.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    service.setPort(blocker.serverPort());
    EXPECT_FALSE(awaitTask(service.startServer()));
    EXPECT_TRUE(log.contains(QStringLiteral("[TvAuthService] 启动服务器失败: ")));
    // The port setting stays in the shared instance, so it goes back to letting the system choose.
    service.setPort(0);
}

}  // namespace
}  // namespace app::test
