// Downloading the subscription: documents from a fake subscription server on loopback, the host
// fallback across several fake hosts, the request-path encryption, the road through a loopback
// HTTP proxy, and the whole fetch against a fake V2Board panel.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_v2board_panel.h"
#include "fakes/loopback_http_proxy.h"
#include "gui_turn_probe.h"
#include "panel/aes_util.h"
#include "panel/base_api.h"
#include "panel/network_service.h"
#include "panel/token_service.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"
#include "subscription_fixtures.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace app {
namespace test {
namespace {

using namespace std::chrono_literals;

// Runs the downloads of SubscriptionService against servers on loopback and compares the returned
// document, the requests that arrived, the service's counters and the log. useConfig() decides
// which hosts, key and panel type the service sees; the URLs from subUrl() carry kToken, which the
// base fixture looks for in the log after each test. Derived fixtures add four hosts, a pair of
// proxy ports or a whole panel, and run the base SetUp first. The services are process-wide
// singletons, so a test that installs a callback has to take it out again.
const QString kToken = QStringLiteral("s3cr3t-sub-token-0042");

// The multi-argument arg() fills all places in one pass. The encoded names contain sequences such
// as %20 and %99, which a chain of single arg() calls would take for further place markers. The
// finished list is plain ASCII.
QByteArray shareLinkList()
{
    return QStringLiteral("trojan://pw@127.0.0.1:443?sni=a.example#%1\nss://%2@127.0.0.1:8388#%3\n")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("香港 01"))),
             QString::fromLatin1(QByteArray("aes-256-gcm:pw").toBase64()),
             QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("日本 02"))))
        .toUtf8();
}

// Two nodes with names that differ from those of shareLinkList(), so a test can tell which
// document it received. The names are raw UTF-8 here.
QByteArray clashYaml()
{
    return QStringLiteral("proxies:\n"
                          "  - {name: \"新加坡 03\", type: trojan, server: 127.0.0.1, port: 443, password: pw}\n"
                          "  - {name: \"美国 04\", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-256-gcm, password: pw}\n")
        .toUtf8();
}

// Each row ends in CRLF, the last one too, as in a MIME-style body.
QByteArray wrapped(const QByteArray& base64, int width = 76)
{
    QByteArray out;
    for (int i = 0; i < base64.size(); i += width)
        out += base64.mid(i, width) + "\r\n";
    return out;
}

QStringList namesOf(const Subscription& subscription)
{
    QStringList names;
    for (const ProxyNode& node : subscription.nodes())
        names << node.name();
    return names;
}

// Left at its defaults, this means a v2board panel without hosts, key, path or extra parameters; a
// test names only the fields it is about.
struct ConfigShape {
    QStringList apiUrls;
    QStringList subscriptionHostItems;  // urls marked as subscription hosts
    QStringList subscriptionUrls;
    QString key;
    QString path;
    QStringList params;
    PanelType panelType = PanelType::v2board;
};

// Starts from the built-in configuration so that unrelated settings stay usable, then replaces
// everything that could bring in a host or key of its own.
void useConfig(const ConfigShape& shape)
{
    AppConfig config = AppConfig::builtinDefault();
    config.panelType = shape.panelType;
    config.apiSettings.urls.clear();
    config.apiSettings.urlItems.clear();
    for (const QString& url : shape.apiUrls) {
        // Each address goes into both lists, and only the item tells an API host (false) from a
        // subscription host (true). Subscription hosts come after all API hosts.
        config.apiSettings.urls << url;
        config.apiSettings.urlItems << ApiUrlItem{url, false};
    }
    for (const QString& url : shape.subscriptionHostItems) {
        config.apiSettings.urls << url;
        config.apiSettings.urlItems << ApiUrlItem{url, true};
    }
    config.apiSettings.subscriptionUrls = shape.subscriptionUrls;
    config.apiSettings.key = shape.key;
    config.apiSettings.path = shape.path;
    config.subscriptionParams = shape.params;
    config.preProxy = {};
    AppConfigService::instance().useConfig(config);
}

class SubscriptionFetchTest : public AppTest {
protected:
    void SetUp() override
    {
        // Everything below is state of singletons that an earlier test may have changed. An empty
        // configuration comes first, so no test starts with the hosts of the previous one. The
        // subscribe-URL source for SSPanel is not among the things cleared here.
        useConfig(ConfigShape{});
        AesUtil::reset();
        service().clearCache();
        service().setTimeouts({});
        service().setViaProxySetting({});
        service().setCoreStarter({});
        ProxyService::instance().setCoreReady(false);
    }

    void TearDown() override
    {
        ProxyService::instance().setCoreReady(false);
        // No subscription token ever reaches the log.
        EXPECT_FALSE(log.joined().contains(kToken)) << log.joined().toStdString();
    }

    static SubscriptionService& service() { return SubscriptionService::instance(); }

    // Downloads from this one URL, without other hosts or the local proxy. A failure of the task
    // comes out of awaitTask as an exception.
    QString direct(const QString& url, HttpHeaders headers = {})
    {
        return awaitTask(service().fetchDirect(url, std::move(headers)));
    }

    // A fake server that serves the document at /sub.
    QString subUrl(FakeHttpServer& server, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        // The host can be given as "localhost" to reach the same server under a second name. That
        // matters wherever the service compares host names. No request is made and no route is set
        // here.
        return QStringLiteral("http://%1:%2/sub?token=%3").arg(host).arg(server.port()).arg(kToken);
    }

    LogCapture log;
};

// ---- Documents from a direct download ----

TEST_F(SubscriptionFetchTest, DocumentsInEveryCommonShape)
{
    struct Case {
        const char* label;
        QByteArray contentType;
        QByteArray body;
        QStringList names;
    };
    // The list is encoded four ways below; each must lead back to the same two names.
    const QByteArray links = shareLinkList();
    const QByteArray urlSafe = links.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const Case cases[] = {
        {"base64 with charset", "text/plain; charset=utf-8", links.toBase64(), {"香港 01", "日本 02"}},
        {"base64 without charset", "application/octet-stream", links.toBase64(), {"香港 01", "日本 02"}},
        {"wrapped base64", "text/plain", wrapped(links.toBase64()), {"香港 01", "日本 02"}},
        {"url-safe base64 without fill", "text/plain", urlSafe, {"香港 01", "日本 02"}},
        {"plain links without charset", "text/plain", links, {"香港 01", "日本 02"}},
        {"yaml without charset", "text/plain", clashYaml(), {"新加坡 03", "美国 04"}},
        {"yaml with charset", "text/yaml; charset=UTF-8", clashYaml(), {"新加坡 03", "美国 04"}},
    };
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the answer of the row before, as the path stays the same.
        server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(c.body, c.contentType));
        const QString text = direct(subUrl(server));
        EXPECT_EQ(namesOf(SubscriptionService::subscriptionFromDocument(text)), c.names);
    }
}

TEST_F(SubscriptionFetchTest, ErrorPagesAndBadStatusesFailAndCountOnce)
{
    struct Case {
        const char* label;
        FakeResponse response;
        QString failure;
    };
    // Used twice: with status 200 the content alone must make it a failure, and with status 500
    // the status is reported instead.
    const QByteArray page = "<html><head><TITLE>404 Not Found</TITLE></head><body><center>nginx</center></body></html>";
    const Case cases[] = {
        {"cdn error page", FakeResponse::text(page, "text/html"), QStringLiteral("CDN error page (HTTP 200 but HTML error: %1 bytes)").arg(page.size())},
        {"404", FakeResponse::text("no such subscription", "text/plain", 404), QStringLiteral("HTTP 404")},
        {"500 with html", FakeResponse::text(page, "text/html", 500), QStringLiteral("HTTP 500")},
    };
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.route(QStringLiteral("GET"), QStringLiteral("/sub"), c.response);
        // The counters add up over the life of the service, so each row compares with the values
        // just before its download. Exactly one more of each also means that a failed download is
        // not quietly repeated.
        const int failures = service().failureCount();
        const int requests = service().requestCount();
        try {
            direct(subUrl(server));
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.failure);
        }
        EXPECT_EQ(service().failureCount(), failures + 1);
        EXPECT_EQ(service().requestCount(), requests + 1);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("║ ⚠️ 检测到 CDN 伪 200 错误页，视为失败")));
}

TEST_F(SubscriptionFetchTest, HeadersGoAlongAndReplaceTheUserAgent)
{
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(shareLinkList().toBase64()));
    direct(subUrl(server), {{QStringLiteral("X-IV"), QStringLiteral("0123456789abcdef")}});
    // Written in lower case on purpose: it has to replace the default agent, as header names are
    // compared without regard to case.
    direct(subUrl(server), {{QStringLiteral("user-agent"), QStringLiteral("custom/2")}});
    ASSERT_EQ(server.countTo(QStringLiteral("/sub")), 2);
    const RecordedRequest first = server.requests()[0];
    // Without a header of its own, a request carries the agent that the panel API uses.
    EXPECT_EQ(first.header(QStringLiteral("User-Agent")), BaseApi::userAgentSync());
    EXPECT_EQ(first.header(QStringLiteral("X-IV")), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(first.query.queryItemValue(QStringLiteral("token")), kToken);
    EXPECT_EQ(server.requests()[1].header(QStringLiteral("User-Agent")), QStringLiteral("custom/2"));
}

TEST_F(SubscriptionFetchTest, TransportFailuresAreDiagnosedWithoutTheUrl)
{
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    FakeResponse hang;
    hang.hang = true;
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), hang);
    // The answer is set to hang, so only a time limit can end the download; 300 ms keeps the test
    // short.
    service().setTimeouts({300ms, 5000ms, 10000ms});
    EXPECT_THROW(direct(subUrl(server)), std::exception);
    EXPECT_TRUE(log.contains(QStringLiteral("║ 💡 诊断: 请求超时，可能原因:")));

    // Listening on port 0 lets the system choose a free port. Once the probe is closed nothing
    // answers there, and the connection is refused at once instead of timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    EXPECT_THROW(direct(QStringLiteral("http://127.0.0.1:%1/sub?token=%2").arg(closed).arg(kToken)), std::exception);
    EXPECT_TRUE(log.contains(QStringLiteral("║ 💡 诊断: 网络连接失败，可能原因:")));
    EXPECT_TRUE(log.contains(QStringLiteral("║ 📚 堆栈 (前3行):")));
}

// ---- Candidates ----

TEST(SubscriptionCandidates, ReplaceUrlOriginAndParams)
{
    struct Case {
        QString url;
        QString host;
        QString expected;
    };
    // Scheme, host and port come from the second address; path, query and fragment stay with the
    // first. A path on the second address is ignored, port 8080 does not survive the change, and
    // the standard port 443 is not written out. If either address is unusable the URL comes back
    // unchanged.
    const Case cases[] = {
        {"https://panel.example/api/v1/client/subscribe?token=t#f", "https://sub.example:8443",
         "https://sub.example:8443/api/v1/client/subscribe?token=t#f"},
        {"http://panel.example:8080/s?token=t", "https://sub.example", "https://sub.example/s?token=t"},
        {"http://panel.example:8080/s?token=t", "https://sub.example:443/ignored", "https://sub.example/s?token=t"},
        {"http://panel.example/s", "not a url", "http://panel.example/s"},
        {"no url at all", "https://sub.example", "no url at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubscriptionService::replaceUrlOrigin(c.url, c.host), c.expected) << c.url.toStdString();

    // The first parameter is joined with "&" if the URL already has a query and with "?" if not;
    // an empty list changes nothing.
    const QStringList params{QStringLiteral("flag=clash"), QStringLiteral("types=all")};
    EXPECT_EQ(SubscriptionService::withSubscriptionParams(QStringLiteral("https://a/s?token=t"), params),
              QStringLiteral("https://a/s?token=t&flag=clash&types=all"));
    EXPECT_EQ(SubscriptionService::withSubscriptionParams(QStringLiteral("https://a/s/t"), params),
              QStringLiteral("https://a/s/t?flag=clash&types=all"));
    EXPECT_EQ(SubscriptionService::withSubscriptionParams(QStringLiteral("https://a/s/t"), {}), QStringLiteral("https://a/s/t"));
}

TEST_F(SubscriptionFetchTest, SubscriptionHostsKeepOrderWithoutDuplicates)
{
    // Marked entries of the API list come first, then the separate subscription list. Blank
    // entries are dropped, the second s1 is a duplicate, and the unmarked api.example does not
    // count as a subscription host.
    useConfig({.apiUrls = {"https://api.example"},
               .subscriptionHostItems = {"https://s1.example", "", "https://s2.example"},
               .subscriptionUrls = {"https://s3.example", "https://s1.example", ""}});
    EXPECT_EQ(SubscriptionService::subscriptionHosts(),
              (QStringList{"https://s1.example", "https://s2.example", "https://s3.example"}));
    EXPECT_TRUE(SubscriptionService::hasSubscriptionHosts());
    useConfig({.apiUrls = {"https://api.example"}});
    EXPECT_FALSE(SubscriptionService::hasSubscriptionHosts());
}

// ---- Host fallback ----

class HostFallbackTest : public SubscriptionFetchTest {
protected:
    void SetUp() override
    {
        SubscriptionFetchTest::SetUp();
        for (FakeHttpServer* server : {&a, &b, &c, &d})
            ASSERT_NE(server->start(), 0);
    }

    static QString origin(FakeHttpServer& server, const QString& host = QStringLiteral("127.0.0.1"))
    {
        return QStringLiteral("http://%1:%2").arg(host).arg(server.port());
    }

    static void serve(FakeHttpServer& server, const QByteArray& body, int status = 200)
    {
        server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(body, "text/plain", status));
    }

    QString fallback(const QString& url) { return awaitTask(service().fetchWithHostFallback(url, false)); }

    FakeHttpServer a;
    FakeHttpServer b;
    FakeHttpServer c;
    FakeHttpServer d;
};

TEST_F(HostFallbackTest, WithoutSubscriptionHostsOnlyTheUrlIsAsked)
{
    // API hosts alone do not start a search: a and b stay unasked, even though the URL's own
    // answer is empty. That empty text is returned as the result, not treated as a failure.
    useConfig({.apiUrls = {origin(a, "localhost"), origin(b, "localhost")}});
    serve(c, "");
    EXPECT_EQ(fallback(subUrl(c)), QString());
    EXPECT_EQ(c.countTo(QStringLiteral("/sub")), 1);
    EXPECT_EQ(a.requests().size() + b.requests().size(), 0);

    serve(c, "", 404);
    EXPECT_THROW(fallback(subUrl(c)), std::exception);
}

TEST_F(HostFallbackTest, SubscriptionHostsFirstThenTheLastSuccessfulOneLeads)
{
    // a fails, b answers; the URL's own server c is not asked.
    useConfig({.apiUrls = {origin(d, "localhost")}, .subscriptionUrls = {origin(a), origin(b)}});
    // a is listed first and has to fail, so that b is reached and remembered.
    serve(a, "", 502);
    serve(b, clashYaml());
    serve(c, "should not be asked");
    const QString url = subUrl(c, QStringLiteral("localhost"));
    EXPECT_EQ(fallback(url), QString::fromUtf8(clashYaml()));
    EXPECT_EQ(service().lastSuccessfulHost(), origin(b));
    EXPECT_EQ(c.requests().size() + d.requests().size(), 0);
    ASSERT_EQ(b.countTo(QStringLiteral("/sub")), 1);
    // Only the origin is exchanged; the query with the token travels to the other host.
    EXPECT_EQ(b.requests()[0].query.queryItemValue(QStringLiteral("token")), kToken);

    // b leads from now on, so a is not asked again.
    const qsizetype aBefore = a.requests().size();
    // Four rounds show that the lead of b lasts and is not used up by a single fetch.
    for (int i = 0; i < 4; ++i)
        fallback(url);
    EXPECT_EQ(a.requests().size(), aBefore);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⭐ 优先使用上次成功地址: http://127.0.0.1")));

    // b answers empty: it is forgotten, a fails, the API host d shares its name with the URL and
    // is skipped, and the URL itself gives the document.
    useConfig({.apiUrls = {origin(d, "localhost")}, .subscriptionUrls = {origin(a), origin(b)}});
    // On a subscription host an empty body counts as a miss and the search goes on, unlike the
    // empty answer of the URL itself in the test before.
    serve(b, "");
    serve(c, shareLinkList());
    EXPECT_EQ(fallback(url), QString::fromUtf8(shareLinkList()));
    // An answer from the URL itself is not remembered, so the next fetch starts with the
    // configured order again.
    EXPECT_EQ(service().lastSuccessfulHost(), std::nullopt);
    EXPECT_EQ(d.requests().size(), 0);
    EXPECT_EQ(c.countTo(QStringLiteral("/sub")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 自定义订阅地址返回空内容: http://127.0.0.1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 所有地址都失败，最终回退到原始 URL")));
}

TEST_F(HostFallbackTest, ApiHostsOncePerHostNameAndNeverTheSubscriptionHostsAgain)
{
    // The subscription host a fails; API entries: b shares a's host name (skipped), c is tried and
    // answers 404, d shares c's host name (skipped); the URL's own server b-on-its-name ends it.
    useConfig({.apiUrls = {origin(b), origin(c, "localhost"), origin(d, "localhost")},
               .subscriptionUrls = {origin(a)}});
    serve(a, "", 500);
    serve(c, "", 404);
    serve(b, clashYaml());
    const QString url = QStringLiteral("http://127.0.0.1:%1/sub?token=%2").arg(b.port()).arg(kToken);
    EXPECT_EQ(fallback(url), QString::fromUtf8(clashYaml()));
    EXPECT_EQ(a.countTo(QStringLiteral("/sub")), 1);
    EXPECT_EQ(c.countTo(QStringLiteral("/sub")), 1);
    EXPECT_EQ(d.requests().size(), 0);
    // b is both an API entry and the server of the URL. Had it been asked in both roles, two
    // requests would be recorded.
    EXPECT_EQ(b.countTo(QStringLiteral("/sub")), 1);  // only as the URL itself, at the end
    EXPECT_EQ(service().lastSuccessfulHost(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ❌ API 端点订阅失败: http://localhost, 错误: ")));

    // An API host that answers ends the search and leaves the last successful host alone.
    serve(c, shareLinkList().toBase64());
    // a still fails with 500 and c now answers, so the URL is not reached and the count of b stays
    // at one from the first round.
    EXPECT_EQ(fallback(url), QString::fromUtf8(shareLinkList()));
    EXPECT_EQ(service().lastSuccessfulHost(), std::nullopt);
    EXPECT_EQ(b.countTo(QStringLiteral("/sub")), 1);
}

// ---- Request-path encryption ----

TEST_F(SubscriptionFetchTest, MiddlewareHostsGetAnEncryptedPathAndTheIv)
{
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    // Needed before the next line: until init has run there is no IV, and value() on an empty
    // optional throws.
    awaitTask(AesUtil::init());
    const QString iv = AesUtil::middlewareIv().value();
    const QString key = QStringLiteral("0123456789abcdef");
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // Answers any path, because an encrypted one matches no fixed route.
    server.routePrefix(QStringLiteral("GET"), QStringLiteral("/"),
                       [](const RecordedRequest&) { return FakeResponse::text(shareLinkList().toBase64()); });

    struct Case {
        const char* label;
        QString key;
        QString path;
        QString apiUrl;
        bool encrypted;
        QString prefix;
    };
    // Encryption needs both a key of 16 characters and a host from the API list. The third row
    // fails the first condition with 32 characters, the last one the second with a foreign host.
    // An empty path setting stands for "/ez".
    const Case cases[] = {
        {"default prefix", key, QString(), origin, true, QStringLiteral("/ez")},
        {"configured prefix", key, QStringLiteral("/gw"), origin + QStringLiteral("/api"), true, QStringLiteral("/gw")},
        {"32-character key leaves it off", key + key, QString(), origin, false, {}},
        {"host not behind the middleware", key, QString(), QStringLiteral("https://other.example"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        useConfig({.apiUrls = {c.apiUrl}, .key = c.key, .path = c.path});
        // Forgets the requests of earlier rows, so the single request expected below belongs to
        // this one.
        server.clearRequests();
        const QString url = QStringLiteral("%1/api/v1/client/subscribe?token=%2&flag=clash").arg(origin, kToken);
        const QString text = awaitTask(service().fetchWithHostFallback(url, false));
        EXPECT_EQ(text, QString::fromUtf8(shareLinkList()));
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests()[0];
        if (c.encrypted) {
            // "/sub" is put before the original path, and the query is encrypted along with it, so
            // neither the path nor the token is readable in the request. The test can compute the
            // same text because key and IV are the same as those of the service.
            const QString expected = AesUtil::encryptPath(
                QStringLiteral("/sub/api/v1/client/subscribe?token=%1&flag=clash").arg(kToken), c.key, c.prefix);
            EXPECT_EQ(request.url.path(QUrl::FullyEncoded), expected);
            EXPECT_FALSE(request.url.hasQuery());
            EXPECT_EQ(request.header(QStringLiteral("X-IV")), iv);
        } else {
            EXPECT_EQ(request.path, QStringLiteral("/api/v1/client/subscribe"));
            EXPECT_EQ(request.query.queryItemValue(QStringLiteral("token")), kToken);
        }
        // Looks for a missing X-IV only where the key has another length. The row with the foreign
        // host has a valid key, and nothing is claimed about its header.
        if (c.key.size() != 16)
            EXPECT_TRUE(request.header(QStringLiteral("X-IV")).isEmpty());
    }
}

TEST_F(SubscriptionFetchTest, EncryptionWithoutAnIvKeepsTheUrl)
{
    // Key and host would call for encryption, but SetUp has reset AesUtil and init is not called
    // here, so there is no IV. The URL then stays as it is and no header is added; both cases
    // leave a warning.
    useConfig({.apiUrls = {QStringLiteral("https://panel.example")}, .key = QStringLiteral("0123456789abcdef")});
    const QString url = QStringLiteral("https://panel.example/s?token=%1").arg(kToken);
    EXPECT_EQ(service().encryptSubscriptionUrl(url), url);
    EXPECT_TRUE(SubscriptionService::middlewareHeaders().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 中间件加密失败，使用原始 URL: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 中间件已启用但 X-IV 未初始化")));
}

// ---- Through the local proxy ----

class ViaProxyTest : public SubscriptionFetchTest {
protected:
    void SetUp() override
    {
        SubscriptionFetchTest::SetUp();
        ASSERT_NE(server.start(), 0);
        // mixedPort is a static of ProxyService, so TearDown has to give it back to the tests that
        // follow.
        savedPort = ProxyService::mixedPort;
        // A free pair: the mixed port and the silently started core's port above it.
        for (int tries = 0; tries < 50 && !ready; ++tries) {
            // The system chooses the first port, and the one above may be taken. In that case both
            // are given up and a new pair is tried, up to 50 times. Without a neighbouring pair
            // the rule "mixed port or the one above" could not be observed.
            ASSERT_TRUE(mixed.start());
            if (upper.start(mixed.port() + 1))
                ready = true;
            else
                mixed.stop();
        }
        ASSERT_TRUE(ready);
        // Assigned directly, so nothing is stored.
        ProxyService::mixedPort = mixed.port();
        // The core lends its mixed port once it holds the full configuration, else the port above.
        service().setCoreStarter([this]() -> QCoro::Task<CoreProxyLease> {
            // Counted on every call, also on those that end without a lease.
            ++coreStarts;
            // A default lease stands for a core that did not start. A test gets there by lowering
            // the allowance; 100 is more than these tests use.
            if (coreStarts > allowedCoreStarts)
                co_return CoreProxyLease{};
            co_return CoreProxyLease{ProxyService::instance().isCoreReady() ? ProxyService::mixedPort
                                                                             : ProxyService::mixedPort + 1,
                                     {}};
        });
    }

    void TearDown() override
    {
        ProxyService::mixedPort = savedPort;
        // The starter holds a pointer to this fixture. Left in the service, it would be called
        // after the object is gone.
        service().setCoreStarter({});
        SubscriptionFetchTest::TearDown();
    }

    // The last argument asks for the road through the local proxy; the result may still come from
    // the direct download if that road fails.
    QString viaProxy(const QString& url) { return awaitTask(service().fetch(url, {}, true)); }

    FakeHttpServer server;
    LoopbackHttpProxy mixed;
    LoopbackHttpProxy upper;
    bool ready = false;
    int savedPort = 0;
    int coreStarts = 0;
    int allowedCoreStarts = 100;
};

TEST_F(ViaProxyTest, PortFollowsWhetherTheCoreHoldsTheFullConfiguration)
{
    // Wrapped Base64 with an empty Content-Type: the road through the proxy has to decode a body
    // just as the direct one does.
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(wrapped(shareLinkList().toBase64()), ""));
    EXPECT_EQ(viaProxy(subUrl(server)), QString::fromUtf8(shareLinkList()));
    // The core is not ready after SetUp, so the lease names the port above the mixed one.
    EXPECT_EQ(upper.count(), 1);
    EXPECT_EQ(mixed.count(), 0);

    // From here the lease names the mixed port. The count of upper stays at one, which shows that
    // only one proxy is used for each download.
    ProxyService::instance().setCoreReady(true);
    EXPECT_EQ(viaProxy(subUrl(server)), QString::fromUtf8(shareLinkList()));
    EXPECT_EQ(mixed.count(), 1);
    EXPECT_EQ(upper.count(), 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/sub")), 2);
    // The starter is asked for every download, also when the core is ready, since each one needs
    // its own lease.
    EXPECT_EQ(coreStarts, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] 代理: 127.0.0.1:%1").arg(mixed.port())));
}

TEST_F(ViaProxyTest, FailuresFallBackToADirectDownload)
{
    // The proxy's answer is 404, the direct one the document.
    int calls = 0;
    // Answers by order of arrival: the first request comes through the proxy and gets 404, the
    // later ones are direct. The counter is captured by reference and must outlive the route's
    // last use.
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), [&calls](const RecordedRequest&) {
        return ++calls == 1 ? FakeResponse::text("gone", "text/plain", 404) : FakeResponse::text(clashYaml());
    });
    const int directBefore = service().requestCount();
    EXPECT_EQ(viaProxy(subUrl(server)), QString::fromUtf8(clashYaml()));
    EXPECT_EQ(upper.count(), 1);
    // The server saw two requests, but this counter rises by one: the attempt through the proxy is
    // not counted.
    EXPECT_EQ(service().requestCount(), directBefore + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 代理拉取失败: HTTP 404")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ➡️ 回退直连...")));

    // Nothing listens on the proxy port.
    upper.stop();
    // The lease still names the port above, where the connection now fails; this ends in the
    // direct download just like the 404 did.
    EXPECT_EQ(viaProxy(subUrl(server)), QString::fromUtf8(clashYaml()));
    EXPECT_EQ(service().requestCount(), directBefore + 2);

    // The core does not start: straight to the direct download.
    allowedCoreStarts = 0;
    // Without a lease no proxy is tried at all. mixed stays unused throughout, since the core is
    // never ready in this test.
    EXPECT_EQ(viaProxy(subUrl(server)), QString::fromUtf8(clashYaml()));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 内核启动失败，回退直连")));
    EXPECT_EQ(mixed.count(), 0);
}

// ---- The whole fetch ----

class FetchSubscriptionTest : public SubscriptionFetchTest {
protected:
    void SetUp() override
    {
        SubscriptionFetchTest::SetUp();
        // The panel has to run before useConfig() asks for its address, and the configuration has
        // to stand before NetworkService is initialised.
        ASSERT_NE(panel.start(), 0);
        NetworkService::instance().setTimeouts(2000ms, 2000ms);
        useConfig({.apiUrls = {panel.apiUrl()}, .params = {"flag=meta"}});
        panel.setFlavor(FakeV2boardPanel::Flavor::v2board);
        NetworkService::instance().init();
        awaitTask(NetworkService::instance().configureProxy());
    }

    FakeV2boardPanel panel;
};

TEST_F(FetchSubscriptionTest, FromThePanelsLinkToNodesAndTheCache)
{
    // Signs in without the login page: a token that the panel accepts is issued and saved where
    // the service looks for it.
    const QString token = panel.issueToken(FakeV2boardPanel::demoEmail());
    awaitTask(TokenService::instance().saveToken(token));
    // The panel's links have a token of their own, not kToken, so the check in TearDown does not
    // cover it and this test searches the log itself.
    const QString subscribeToken = QUrlQuery(QUrl(panel.subscribeUrl(FakeV2boardPanel::demoEmail())))
                                       .queryItemValue(QStringLiteral("token"));

    const Subscription subscription = awaitTask(service().fetchSubscription());
    EXPECT_EQ(namesOf(subscription), (QStringList{"🇭🇰 香港 01", "🇯🇵 日本 01", "🇺🇸 美国 01"}));
    // The cache keeps the decoded text of the document, not the nodes read from it.
    EXPECT_EQ(service().cachedConfig(), panel.shareLinks().join(QLatin1Char('\n')));
    const QList<RecordedRequest> downloads = panel.requestsTo(QStringLiteral("/api/v1/client/subscribe"));
    ASSERT_EQ(downloads.size(), 1);
    // Comes from the parameters set in SetUp, which are added to the link that the panel hands
    // out.
    EXPECT_EQ(downloads[0].query.queryItemValue(QStringLiteral("flag")), QStringLiteral("meta"));
    EXPECT_FALSE(log.joined().contains(subscribeToken));

    service().clearCache();
    EXPECT_EQ(service().cachedConfig(), std::nullopt);

    // A lost sign-in gives the empty subscription.
    panel.revokeTokens();
    // A failure to get the link ends as an empty subscription with a log line, so callers must
    // look at the nodes and cannot rely on an exception.
    EXPECT_TRUE(awaitTask(service().fetchSubscription()).nodes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] 获取订阅 URL 失败: ")));
}

TEST_F(FetchSubscriptionTest, SSPanelUsesItsOwnLinkSource)
{
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(clashYaml(), "text/plain"));
    useConfig({.apiUrls = {panel.baseUrl()}, .panelType = PanelType::sspanelMetron});
    // First a source without a link: the fetch ends before any download, with an empty
    // subscription.
    service().setSSPanelSubscribeUrlSource([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    EXPECT_TRUE(awaitTask(service().fetchSubscription()).nodes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] SSPanel 获取订阅 URL 失败")));

    const QString url = subUrl(server);
    // The link is captured by value, because the service keeps the source and calls it again for
    // the later fetches in this test.
    service().setSSPanelSubscribeUrlSource([url]() -> QCoro::Task<std::optional<QString>> { co_return url; });
    EXPECT_EQ(namesOf(awaitTask(service().fetchSubscription())), (QStringList{"新加坡 03", "美国 04"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ✅ 收到 Clash YAML 格式")));
    EXPECT_EQ(service().cachedConfig(), QString::fromUtf8(clashYaml()));

    // An empty answer gives the empty subscription and keeps the earlier document; so does a
    // document without nodes, which replaces it.
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text("", "text/plain"));
    // An empty body does not touch the cache, so the earlier document stays available.
    EXPECT_TRUE(awaitTask(service().fetchSubscription()).nodes().isEmpty());
    EXPECT_EQ(service().cachedConfig(), QString::fromUtf8(clashYaml()));
    // This body has text but no nodes. The text alone decides about the cache, so it replaces the
    // earlier document although the subscription is again empty.
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text("proxies: []\n", "text/plain"));
    EXPECT_TRUE(awaitTask(service().fetchSubscription()).nodes().isEmpty());
    EXPECT_EQ(service().cachedConfig(), QStringLiteral("proxies: []\n"));
    // SetUp does not clear this source. Left in place, it would hand a later SSPanel test the
    // address of a server that no longer exists.
    service().setSSPanelSubscribeUrlSource({});
}

// The core configuration of an SSPanel Metron panel's Clash document keeps the document's own proxy
// entries (the last fetched document); any other panel's is generated from the nodes.
TEST_F(FetchSubscriptionTest, TheCoreConfigurationUsesTheLastFetchedClashDocument)
{
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(clashYaml(), "text/plain"));
    useConfig({.apiUrls = {panel.baseUrl()}, .panelType = PanelType::sspanelMetron});
    const QString url = subUrl(server);
    service().setSSPanelSubscribeUrlSource([url]() -> QCoro::Task<std::optional<QString>> { co_return url; });
    // Needed for more than the nodes: this fetch fills the cache from which the configuration is
    // built below.
    const Subscription subscription = awaitTask(service().fetchSubscription());
    ASSERT_EQ(subscription.nodes().size(), 2);

    const QString generated = awaitTask(service().generateClashConfig(subscription));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] 🎯 SSPanel + Clash YAML 模式：提取 proxies 注入内置模板")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] 📦 提取到 2 个原始代理配置")));
    // The generated text is read back, so the check is on its structure and not on its layout.
    const Json document = SubscriptionService::readPlainYaml(generated);
    ASSERT_EQ(document["proxies"].size(), 2u);
    EXPECT_EQ(document["proxies"][0]["name"], "新加坡 03");

    log.clear();
    // The same subscription and the same cached document, but now the default v2board type: the
    // panel type alone decides which road is taken.
    useConfig({.apiUrls = {panel.baseUrl()}});
    awaitTask(service().generateClashConfig(subscription));
    EXPECT_FALSE(log.contains(QStringLiteral("SSPanel + Clash YAML")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] 使用客户端生成完整 Clash 配置")));
    service().setSSPanelSubscribeUrlSource({});
}

// A subscription of ten thousand proxies is decoded and read off the GUI thread; a hostile one, whose
// aliases would expand to gigabytes, is refused there and the configuration falls back to the nodes.
TEST_F(FetchSubscriptionTest, DocumentsAreReadOffTheGuiThread)
{
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"),
                 FakeResponse::text(subscription_fixtures::inlineYamlBody(10000), "text/yaml; charset=utf-8"));
    useConfig({.apiUrls = {panel.baseUrl()}, .panelType = PanelType::sspanelMetron});
    const QString url = subUrl(server);
    service().setSSPanelSubscribeUrlSource([url]() -> QCoro::Task<std::optional<QString>> { co_return url; });

    {
        // Lives in a block of its own, so its counts cover just this fetch and the next probe
        // begins at zero.
        GuiTurnProbe probe;
        // The longer limit leaves time for ten thousand entries.
        const Subscription subscription = awaitTask(service().fetchSubscription(), 60s);
        EXPECT_EQ(subscription.nodes().size(), 10000);
        EXPECT_EQ(probe.works.load(), 2) << "the body decoded, then the document read";
        EXPECT_EQ(probe.onGuiThread.load(), 0);
        EXPECT_EQ(probe.withoutTurn.load(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("从 Clash YAML 成功解析 10000 个节点")));
    }

    // The refusal must concern the whole document: not even the entries before the costly part may
    // turn up as nodes.
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"),
                 FakeResponse::text(subscription_fixtures::aliasBombBody(3000), "text/yaml; charset=utf-8"));
    GuiTurnProbe probe;
    const Subscription refused = awaitTask(service().fetchSubscription(), 60s);
    EXPECT_TRUE(refused.nodes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("YAML 解析失败: YAML 内容过多，整个文档不予采用")));
    // Refusing takes the same two steps as accepting: the body is decoded first, and the limit is
    // met only while the document is read.
    EXPECT_EQ(probe.works.load(), 2);

    // The SSPanel road reads the cached document again, off the GUI thread too, refuses it the same way
    // and takes the node road.
    log.clear();
    // The refused text is still in the cache, since it was not empty, so this call meets the same
    // limit again. With no proxies extracted it goes on with the nodes, of which there are none
    // either.
    awaitTask(service().generateClashConfig(refused), 60s);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ YAML 解析失败: YAML 内容过多，整个文档不予采用")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscriptionService] ⚠️ 未提取到代理，回退到标准解析模式")));
    // The probe is the one from the fetch above and already stood at two, so three means at least
    // one more piece of work for the second reading.
    EXPECT_GE(probe.works.load(), 3);
    EXPECT_EQ(probe.onGuiThread.load(), 0);
    EXPECT_EQ(probe.withoutTurn.load(), 0);
    service().setSSPanelSubscribeUrlSource({});
}

}  // namespace
}  // namespace test
}  // namespace app
