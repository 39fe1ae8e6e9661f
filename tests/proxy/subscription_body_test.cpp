// Bodies from a subscription server on loopback: character sets, Base64 forms, error pages, and
// the way from a document to a Subscription.
#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "platform/network.h"
#include "proxy/subscription_service.h"

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace app::test {
namespace {

// Sends subscription bodies through a real HTTP reply on loopback and checks what
// SubscriptionService makes of them. The fixture's serve() registers a body, downloads it with
// get() and hands status, bytes and Content-Type to documentFromResponse(); names() then parses
// the resulting text, so most tests compare node names. Failures arrive as SubscriptionFetchError
// thrown through serve(). The tests at the end skip the server and call the text-level functions
// directly, with a fixed clock where dates matter.
struct Fetched
{
    int status = 0;
    QByteArray body;
    QString contentType;
};

// The URL is taken by value, so the coroutine frame holds its own copy across the suspension. The
// unique_ptr in that frame owns the reply and deletes it once the fields are copied out.
QCoro::Task<Fetched> get(QUrl url)
{
    std::unique_ptr<QNetworkReply> reply(networkManager().get(QNetworkRequest(url)));
    // Suspends until the reply has finished; status, body and header are complete only after this.
    co_await reply.get();
    Fetched fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    fetched.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    co_return fetched;
}

// Share links with Chinese names, as a subscription server lists them.
QByteArray shareLinks()
{
    // The names stand here as raw UTF-8 rather than percent-encoded, which makes the body depend
    // on the character set. The user part of the ss link is Base64 of its own, so a Base64 body
    // holds a second layer that only the link parser opens.
    return QByteArrayLiteral("vless://id-1@hk.example:443?security=tls&sni=hk.example#香港 01\n"
                             "trojan://pw@jp.example:443#日本 02\n"
                             "ss://")
        + QByteArray("aes-128-gcm:pw").toBase64() + QByteArrayLiteral("@sg.example:8388#新加坡\n");
}

// Cuts the text into rows and ends each with the break, the last one included: 100 characters at
// width 76 give rows of 76 and 24. The width must be above zero or the loop would not advance.
QByteArray wrap(const QByteArray& text, int width, const QByteArray& lineBreak)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + lineBreak;
    return out;
}

class SubscriptionBody : public ::testing::Test
{
protected:
    SubscriptionBody() { server.start(); }

    // Serves the body with the Content-Type and gives the document the parsers get.
    QString serve(const QByteArray& body, const QByteArray& contentType)
    {
        // The table tests call this once per row with the same path, so the newest registration
        // has to be the one that answers.
        server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(body, contentType));
        const Fetched fetched = awaitTask(get(server.url(QStringLiteral("/sub"))));
        EXPECT_EQ(fetched.status, 200);
        // Throws for a status other than 200 and for a recognised error page, so a caller that
        // expects one wraps serve() in a try block.
        return SubscriptionService::documentFromResponse(fetched.status, fetched.body, fetched.contentType);
    }

    static QStringList names(const QString& document)
    {
        QStringList out;
        for (const ProxyNode& node : SubscriptionService::parseSubscription(document))
            out << node.name();
        return out;
    }

    FakeHttpServer server;
    // In the order of shareLinks(), because the comparison covers order as well as content.
    const QStringList expectedNames{QStringLiteral("香港 01"), QStringLiteral("日本 02"), QStringLiteral("新加坡")};
};

TEST_F(SubscriptionBody, BodiesWithoutCharsetAreReadAsUtf8)
{
    const struct
    {
        const char* contentType;
        bool base64;
    } cases[] = {
        {"text/plain", false},
        {"application/octet-stream", false},
        {"text/plain; charset=utf-8", false},
        {"text/plain;charset=\"UTF-8\"", false},
        {"text/plain", true},
        {"application/octet-stream", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        const QByteArray body = c.base64 ? shareLinks().toBase64() : shareLinks();
        EXPECT_EQ(names(serve(body, c.contentType)), expectedNames);
    }
}

TEST_F(SubscriptionBody, NamedLatin1IsHonoured)
{
    // The byte E9 is é in ISO-8859-1, but standing alone at the end it is not valid UTF-8. The
    // name comes out right only when the charset of the header is used.
    const QString document = serve(QByteArrayLiteral("trojan://pw@h:1#caf\xe9"), "text/plain; charset=ISO-8859-1");
    EXPECT_EQ(names(document), QStringList{QStringLiteral("café")});
}

TEST_F(SubscriptionBody, Base64FormsThatServersSend)
{
    const QByteArray standard = shareLinks().toBase64();
    // Differs from the standard form in two ways: "-" and "_" replace "+" and "/", and the fill is
    // left off.
    const QByteArray urlSafe = shareLinks().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    ASSERT_TRUE(standard.contains('+') || standard.contains('/') || standard.endsWith('='))
        << "the sample should exercise the alphabet differences";
    const struct
    {
        const char* label;
        QByteArray body;
    } cases[] = {
        {"plain", standard},
        {"wrapped at 76 with LF", wrap(standard, 76, "\n")},
        {"wrapped at 64 with CRLF", wrap(standard, 64, "\r\n")},
        {"blanks inside and around", "  " + standard.left(20) + " " + standard.mid(20) + " \n"},
        {"missing = fill", QByteArray(standard).replace('=', "")},
        {"URL-safe alphabet without fill", urlSafe},
        {"URL-safe alphabet wrapped", wrap(urlSafe, 60, "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Created anew for each row, so the success line has to come from this row's decoding.
        LogCapture log;
        EXPECT_EQ(names(serve(c.body, "text/plain")), expectedNames);
        EXPECT_TRUE(log.contains(QStringLiteral("║ ✅ Base64 解码成功，解码后长度: ")));
    }
}

TEST_F(SubscriptionBody, PlainDocumentsAreNotDecoded)
{
    LogCapture log;
    const QByteArray yaml = "proxies:\n  - {name: 台湾, type: ss, server: tw.example, port: 1, password: p}\n";
    EXPECT_EQ(serve(yaml, "text/yaml").toUtf8(), yaml);
    EXPECT_TRUE(log.contains(QStringLiteral("║ ℹ️ 内容已是明文格式，无需 Base64 解码")));

    // Share links as plain text are no Base64: kept as they are.
    log.clear();
    // A link holds characters outside both Base64 alphabets, such as ":", so decoding fails and
    // the text goes to the parser unchanged.
    EXPECT_EQ(names(serve(shareLinks(), "text/plain")), expectedNames);
    EXPECT_TRUE(log.contains(QStringLiteral("║ ⚠️ Base64 解码失败: ")));

    // Base64 of bytes that are no UTF-8 text: the body is kept.
    log.clear();
    // The length is given because the bytes contain a zero, where a plain C string would end. The
    // result, "//79AAE=", is well-formed Base64, but FF never occurs in UTF-8, so the Base64 text
    // itself is returned.
    const QByteArray binary = QByteArray("\xff\xfe\xfd\x00\x01", 5).toBase64();
    EXPECT_EQ(serve(binary, "text/plain"), QString::fromLatin1(binary));
    EXPECT_TRUE(log.contains(QStringLiteral("UTF-8")));
}

TEST_F(SubscriptionBody, CdnErrorPagesAreFailures)
{
    // Pads a page to an exact size; 14 is the length of the closing "</body></html>". With the
    // title "404 Not Found" the opening part takes 53 bytes, so a page of 1023 gets 956 fill
    // characters. The size check catches a length too short for the tags.
    const auto page = [](const QByteArray& title, int length) {
        QByteArray html = "<html><head><TITLE>" + title + "</TITLE></head><body>";
        html += QByteArray(length - html.size() - 14, 'x');
        html += "</body></html>";
        EXPECT_EQ(html.size(), length);
        return html;
    };
    // An error page needs an HTML content type, a size below 1024 and a telltale title or footer;
    // the later rows each lack one of these or add a charset.
    const struct
    {
        const char* label;
        QByteArray body;
        const char* contentType;
        bool errorPage;
    } cases[] = {
        {"404 title in capitals, 1023 characters", page("404 Not Found", 1023), "text/html", true},
        {"the same page of 1024 characters", page("404 Not Found", 1024), "text/html", false},
        {"502 with charset", page("502 Bad Gateway", 300), "text/html; charset=utf-8", true},
        {"nginx footer", "<html><body><center>nginx</center></body></html>", "text/html", true},
        {"not HTML", page("404 Not Found", 300), "text/plain", false},
        {"HTML without error title", page("Welcome", 300), "text/html", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        if (c.errorPage) {
            // A try block rather than EXPECT_THROW, because the message has to be compared too.
            // ADD_FAILURE is reached only if nothing was thrown.
            try {
                serve(c.body, c.contentType);
                ADD_FAILURE() << "no failure";
            } catch (const SubscriptionFetchError& error) {
                EXPECT_EQ(QString::fromUtf8(error.what()),
                          QStringLiteral("CDN error page (HTTP 200 but HTML error: %1 bytes)").arg(c.body.size()));
            }
            EXPECT_TRUE(log.contains(QStringLiteral("║ ⚠️ 检测到 CDN 伪 200 错误页，视为失败")));
        } else {
            EXPECT_NO_THROW(serve(c.body, c.contentType));
        }
    }
}

TEST_F(SubscriptionBody, StatusOtherThan200IsAFailure)
{
    // The body also looks like an error page, yet the failure must name the status: that is judged
    // first.
    server.route(QStringLiteral("GET"), QStringLiteral("/gone"),
                 FakeResponse::text("<html><title>404 Not Found</title></html>", "text/html", 404));
    LogCapture log;
    const Fetched fetched = awaitTask(get(server.url(QStringLiteral("/gone"))));
    EXPECT_EQ(fetched.status, 404);
    try {
        SubscriptionService::documentFromResponse(fetched.status, fetched.body, fetched.contentType);
        ADD_FAILURE() << "no failure";
    } catch (const SubscriptionFetchError& error) {
        EXPECT_STREQ(error.what(), "HTTP 404");
    }
    EXPECT_TRUE(log.contains(QStringLiteral("║ ❌ HTTP 请求失败！ 状态码: 404")));

    // A long body is logged by its first 500 characters only.
    log.clear();
    // TAIL begins after 600 characters, past the 500 that may be logged.
    EXPECT_THROW(SubscriptionService::documentFromResponse(502, QByteArray(600, 'e') + "TAIL", "text/plain"),
                 SubscriptionFetchError);
    EXPECT_FALSE(log.contains(QStringLiteral("TAIL")));
}

TEST_F(SubscriptionBody, ByteOrderMarkIsDropped)
{
    // The three mark bytes are no Base64 characters, so they have to go before the body is
    // decoded.
    EXPECT_EQ(names(serve("\xEF\xBB\xBF" + shareLinks().toBase64(), "text/plain")), expectedNames);
}

TEST(SubscriptionDocument, DecodeIfBase64)
{
    LogCapture log;
    const QString links = QStringLiteral("trojan://pw@h:1#名");
    // The newline at the end must not hinder decoding. Text that does not decode, like the bare
    // link below, comes back as it was.
    EXPECT_EQ(SubscriptionService::decodeIfBase64(QString::fromLatin1(links.toUtf8().toBase64()) + "\n"), links);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ✅ Base64 解码成功")));
    EXPECT_EQ(SubscriptionService::decodeIfBase64(links), links);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] Base64 解码失败: ")));
    const QString yaml = QStringLiteral("proxies:\n- a");
    EXPECT_EQ(SubscriptionService::decodeIfBase64(yaml), yaml);
}

TEST(SubscriptionDocument, RealOrEmptySubscription)
{
    // With the clock fixed, the expiry can be compared exactly: 30 days, or 2592000 seconds, after
    // now for a real subscription, and now itself for an empty one.
    ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 123), Qt::LocalTime));
    LogCapture log;
    const Subscription real = SubscriptionService::subscriptionFromDocument(
        QStringLiteral("trojan://pw@a:1#A\nvless://id@b:2#B\n"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[SubscriptionService] ℹ️ 收到 Base64/URI 格式，将使用客户端配置生成完整 Clash 配置")));
    EXPECT_EQ(real.id(), "sub_real");
    EXPECT_EQ(real.nodes().size(), 2);
    EXPECT_EQ(real.expireDate(), clock.now().addSecs(30LL * 24 * 3600));

    log.clear();
    const Subscription fromYaml = SubscriptionService::subscriptionFromDocument(
        QStringLiteral("proxies:\n  - {name: a, type: ss, server: s, port: 1, password: p}\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ✅ 收到 Clash YAML 格式")));
    EXPECT_EQ(fromYaml.id(), "sub_real");

    // No text at all, text without links, and a YAML key without entries all end as the empty
    // subscription, not as an exception.
    for (const QString& nothing : {QString(), QStringLiteral("no links here"), QStringLiteral("proxies:\n")}) {
        const Subscription empty = SubscriptionService::subscriptionFromDocument(nothing);
        EXPECT_EQ(empty.id(), "sub_empty");
        EXPECT_TRUE(empty.nodes().isEmpty());
        EXPECT_EQ(empty.expireDate(), clock.now());
    }
}

}  // namespace
}  // namespace app::test
