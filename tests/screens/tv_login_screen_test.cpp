// The TV login page against the real authorisation server on loopback: the QR code it shows, its
// renewal, the failure states with "重试", and a phone that signs the client in with a token from the
// fake panel.

#include "panel/token_service.h"
#include "panel/tv_auth_service.h"
#include "screens/account/tv_login_screen.h"
#include "screens_test_support.h"
#include "state/user_provider.h"

#include <nlohmann/json.hpp>

#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace tv_login_screen_test {

using Json = nlohmann::ordered_json;

class TvLoginTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        service().setListenAddress(QHostAddress::LocalHost);
        service().setPort(0);
        useAddresses({QHostAddress(QStringLiteral("192.168.1.20"))});
    }
    void TearDown() override
    {
        service().stopServer();
        service().onAuthorized = nullptr;
        service().setAddressSource({});
        awaitTask(UserProvider::instance().logout());
        ScreenTest::TearDown();
    }

    static TvAuthService& service() { return TvAuthService::instance(); }
    static void useAddresses(QList<QHostAddress> addresses)
    {
        service().setAddressSource([addresses] { return addresses; });
    }
    static Json payloadOf(const TvLoginScreen& page) { return Json::parse(page.qrData().toStdString()); }

    // What a phone does after reading the code: posts its panel token with the pairing secret.
    int phoneAuthorizes(const Json& qr, const QString& token)
    {
        const QByteArray body = QByteArray::fromStdString(
            Json{{"token", token.toStdString()}, {"apiUrl", panel.apiUrl().toStdString()},
                 {"email", FakeV2boardPanel::demoEmail().toStdString()}, {"secret", qr["secret"]}}
                .dump());
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/authorize").arg(service().port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        waitUntil([&] { return reply->isFinished(); });
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
};

TEST_F(TvLoginTest, ShowsTheCodeAndRenewsItEveryMinute)
{
    auto page = std::make_unique<TvLoginScreen>();
    EXPECT_TRUE(page->isLoading());
    awaitTask(page->start());
    ASSERT_FALSE(page->isLoading());
    EXPECT_TRUE(page->errorText().isEmpty());
    EXPECT_TRUE(service().isRunning());
    const Json first = payloadOf(*page);
    EXPECT_EQ(first["type"], "vemra_tv_auth");
    EXPECT_EQ(first["ip"], "192.168.1.20");
    // The code drawn is the payload unchanged.
    int size = 0;
    EXPECT_EQ(page->qrModules(), TvLoginScreen::encodeModules(page->qrData(), &size));
    EXPECT_EQ(page->qrSize(), size);
    EXPECT_GE(size, 21);
    EXPECT_TRUE(page->isRefreshing());
    EXPECT_EQ(page->refreshInterval(), 60 * 1000);

    spinFor(5ms);  // a later millisecond for the new time stamp
    page->refreshQr();  // what the timer runs
    const Json second = payloadOf(*page);
    EXPECT_NE(second["timestamp"], first["timestamp"]);
    EXPECT_NE(second["secret"], first["secret"]);
    EXPECT_EQ(second["ip"], first["ip"]);
    EXPECT_EQ(second["port"], first["port"]);

    // Closing the page stops the server; a new visit starts it again.
    page.reset();
    EXPECT_FALSE(service().isRunning());
    TvLoginScreen again;
    awaitTask(again.start());
    EXPECT_TRUE(service().isRunning());
}

TEST_F(TvLoginTest, WithoutANetworkAddressRetryReusesTheRunningServer)
{
    useAddresses({QHostAddress(QStringLiteral("127.0.0.1"))});
    TvLoginScreen page;
    awaitTask(page.start());
    EXPECT_EQ(page.errorText(), "无法获取网络地址\n请确保设备已连接局域网");
    EXPECT_FALSE(page.isRefreshing());
    EXPECT_TRUE(service().isRunning());
    const quint16 port = service().port();

    useAddresses({QHostAddress(QStringLiteral("10.0.0.7"))});
    awaitTask(page.start());
    EXPECT_TRUE(page.errorText().isEmpty());
    EXPECT_EQ(service().port(), port);
    EXPECT_EQ(payloadOf(page)["ip"], "10.0.0.7");

    // A renewal that fails keeps the code on screen.
    const QString shown = page.qrData();
    useAddresses({});
    page.refreshQr();
    EXPECT_EQ(page.qrData(), shown);
}

TEST_F(TvLoginTest, AServerThatCannotStartOffersRetry)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    service().setPort(occupant.serverPort());
    TvLoginScreen page;
    awaitTask(page.start());
    EXPECT_EQ(page.errorText(), "无法启动授权服务");
    EXPECT_FALSE(page.isRefreshing());
}

TEST_F(TvLoginTest, APhoneSignsTheClientInAndThePageMovesToTheMainFrame)
{
    NavigationService::instance().resetTo(QStringLiteral("/tv-login"));
    TvLoginScreen page;
    awaitTask(page.start());
    const QString token = panel.issueToken(FakeV2boardPanel::demoEmail());

    // An old code no longer signs in after the renewal.
    const Json stale = payloadOf(page);
    page.refreshQr();
    EXPECT_EQ(phoneAuthorizes(stale, token), 403);
    EXPECT_EQ(pages(), QStringList{"/tv-login"});

    EXPECT_EQ(phoneAuthorizes(payloadOf(page), token), 200);
    EXPECT_TRUE(waitUntil([] { return NavigationService::instance().currentPage() == QLatin1String("/main"); }));
    EXPECT_EQ(pages(), QStringList{"/main"});
    // The e-mail reaches the log only redacted.
    EXPECT_TRUE(log.contains(QStringLiteral("[TvLoginScreen] ✅ 授权成功: de***@example.com")));
    // The stored sign-in works against the panel.
    EXPECT_EQ(awaitTask(TokenService::instance().getToken()), token);
    awaitTask(UserProvider::instance().fetchUserInfo());
    ASSERT_TRUE(UserProvider::instance().user());
    EXPECT_EQ(UserProvider::instance().email(), FakeV2boardPanel::demoEmail());
}

}  // namespace tv_login_screen_test
