// Choice of the panel API endpoint: latency test, 24-hour cache, failover and rotation, against
// endpoints on loopback (answering, slow, refusing, or answering an HTML error page).

#include "app_config_service_fixture.h"
#include "common/manual_clock.h"
#include "config/config_http_request.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

const QString kUrlKey = QStringLiteral("selected_api_url");
const QString kTimeKey = QStringLiteral("selected_api_time");

const QByteArray kBadGatewayPage =
    "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center>"
    "<hr><center>nginx</center></body></html>";

// A panel endpoint on loopback that answers every request in the given way.
struct Endpoint {
    explicit Endpoint(FakeResponse response)
    {
        server.start();
        server.setFallback([response](const RecordedRequest&) { return response; });
    }
    QString url() const { return server.baseUrl(); }
    int requests() const { return static_cast<int>(server.requests().size()); }

    FakeHttpServer server;
};

FakeResponse after(int delayMs, int status = 200)
{
    FakeResponse response = FakeResponse::withStatus(status);
    response.delayMs = delayMs;
    return response;
}

}  // namespace

class EndpointTest : public ConfigServiceTest {
protected:
    // Loads a document listing the URLs (init, then lets the one silent refresh finish).
    void initWith(const QStringList& urls)
    {
        serveDocument(withApiUrls(Json::object(), urls));
        awaitTask(service().init());
        ASSERT_TRUE(waitUntil([&] { return storageRequests() >= 2; }));
        spinFor(50ms);
    }
};

TEST_F(EndpointTest, TheFastestAnsweringEndpointIsSelectedAndSaved)
{
    Endpoint slow(after(300));
    Endpoint fast(after(30));
    Endpoint medium(after(150));
    LogCapture log;
    initWith({slow.url(), fast.url(), medium.url()});

    EXPECT_EQ(service().currentApiUrl(), fast.url());
    EXPECT_EQ(stored(kUrlKey), fast.url());
    ASSERT_TRUE(stored(kTimeKey));
    EXPECT_NEAR(stored(kTimeKey)->toLongLong(), Clock::instance().nowMs(), 10000);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Testing 3 API endpoints...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ✅ Selected optimal API: ") + fast.url()));
    EXPECT_EQ(slow.server.requests().first().method, QStringLiteral("HEAD"));
}

// A 4xx status is an answer; 5xx, an HTML error page behind a 5xx and a refused connection are not.
TEST_F(EndpointTest, ClientErrorsAnswerWhileServerErrorsAndRefusalsFail)
{
    Endpoint notFound(after(0, 404));
    Endpoint ok(after(150));
    initWith({notFound.url(), ok.url()});
    EXPECT_EQ(service().currentApiUrl(), notFound.url());

    FakeResponse badGateway = FakeResponse::text(kBadGatewayPage, "text/html", 502);
    Endpoint gatewayPage(badGateway);
    Endpoint unavailable(after(0, 503));
    const QString refusing = refusingUrl();
    Endpoint answering(after(100));
    serveDocument(withApiUrls(Json::object(), {gatewayPage.url(), refusing, unavailable.url(), answering.url()}));
    LogCapture log;
    awaitTask(service().refreshConfig());
    EXPECT_EQ(service().currentApiUrl(), answering.url());
    EXPECT_TRUE(log.contains(gatewayPage.url() + QStringLiteral(" latency: failedms")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Latency test failed for ") + refusing));
    EXPECT_TRUE(log.contains(unavailable.url() + QStringLiteral(" latency: failedms")));
}

TEST_F(EndpointTest, AnHtmlPageWithStatus200CountsAsAnAnswer)
{
    Endpoint page(FakeResponse::text(kBadGatewayPage, "text/html", 200));
    Endpoint slower(after(200));
    initWith({slower.url(), page.url()});
    EXPECT_EQ(service().currentApiUrl(), page.url());
}

TEST_F(EndpointTest, ASingleUrlIsUsedWithoutTestOrCache)
{
    Endpoint only(after(0));
    LogCapture log;
    initWith({only.url()});
    EXPECT_EQ(service().currentApiUrl(), only.url());
    EXPECT_EQ(only.requests(), 0);
    EXPECT_FALSE(stored(kUrlKey));
    EXPECT_FALSE(stored(kTimeKey));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Only one API URL, using: ") + only.url()));
}

TEST_F(EndpointTest, TimeoutsAreFailuresBoundedByTheLatencyTimeout)
{
    FakeResponse hang;
    hang.hang = true;
    Endpoint hanging(hang);
    Endpoint answering(after(0));
    initWith({hanging.url(), answering.url()});
    EXPECT_EQ(service().currentApiUrl(), answering.url());
}

// Every endpoint fails: the configuration is loaded again, and its endpoints are tested without a
// second failover; when they fail too, the first URL is selected, saved and logged.
TEST_F(EndpointTest, AllEndpointsFailingTriggerOneFailoverRefresh)
{
    const QString deadA = refusingUrl();
    const QString deadB = refusingUrl();
    Endpoint rescue(after(0));
    Endpoint rescueSlow(after(100));

    storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), [&](const RecordedRequest&) {
        // The first load lists only dead endpoints; the failover load lists working ones.
        if (storageRequests() <= 1)
            return FakeResponse::json(withApiUrls(Json::object(), {deadA, deadB}));
        return FakeResponse::json(withApiUrls(Json::object(), {rescueSlow.url(), rescue.url()}));
    });
    LogCapture log;
    awaitTask(service().init());
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ⚠️ All API tests failed!")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🔄 Triggering failover: force refresh OSS...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ✅ Failover: OSS config refreshed (in-memory)")));
    EXPECT_EQ(service().currentApiUrl(), rescue.url());
    EXPECT_EQ(stored(kUrlKey), rescue.url());
}

TEST_F(EndpointTest, FailoverWhoseEndpointsFailTooFallsBackToTheFirstUrl)
{
    const QString deadA = refusingUrl();
    const QString deadB = refusingUrl();
    serveDocument(withApiUrls(Json::object(), {deadA, deadB}));
    LogCapture log;
    awaitTask(service().init());
    EXPECT_EQ(log.count(QStringLiteral("🔄 Triggering failover")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Using first URL as fallback: ") + deadA));
    EXPECT_EQ(service().currentApiUrl(), deadA);
    EXPECT_EQ(stored(kUrlKey), deadA);
    EXPECT_EQ(storageRequests(), 2);
}

TEST_F(EndpointTest, TheCacheIsUsedForTwentyFourHoursWhileItsUrlIsConfigured)
{
    struct Case {
        const char* name;
        qint64 ageMs;
        bool listed;
        bool used;
        const char* logLine;
    };
    const qint64 hour = 60LL * 60 * 1000;
    const Case cases[] = {
        {"23 hours", 23 * hour, true, true, "[AppConfigService] ✅ Using cached API: "},
        {"exactly 24 hours", 24 * hour, true, true, "[AppConfigService] ✅ Using cached API: "},
        {"in the future", -hour, true, true, "[AppConfigService] ✅ Using cached API: "},
        {"25 hours", 25 * hour, true, false, "[AppConfigService] Cached API expired, will re-test"},
        {"no longer listed", hour, false, false, "[AppConfigService] Cached API not in current config, will re-test"},
    };
    ManualClock clock;
    Endpoint first(after(100));
    Endpoint second(after(0));
    const QString unlisted = refusingUrl();
    serveDocument(withApiUrls(Json::object(), {first.url(), second.url()}));
    awaitTask(service().init());  // the document is loaded; the cache is read directly below
    for (const Case& c : cases) {
        store(kUrlKey, c.listed ? first.url() : unlisted);
        store(kTimeKey, QString::number(clock.nowMs() - c.ageMs));
        LogCapture log;
        const std::optional<QString> cached = awaitTask(service().loadCachedApiUrl());
        EXPECT_EQ(cached.has_value(), c.used) << c.name;
        if (!c.used)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << c.name;
    }

    store(kTimeKey, QStringLiteral("yesterday"));
    EXPECT_FALSE(awaitTask(service().loadCachedApiUrl()));
}

TEST_F(EndpointTest, InitUsesAFreshCacheWithoutTesting)
{
    Endpoint first(after(0));
    Endpoint second(after(0));
    store(kUrlKey, second.url());
    store(kTimeKey, QString::number(Clock::instance().nowMs() - 60 * 60 * 1000));
    LogCapture log;
    initWith({first.url(), second.url()});
    EXPECT_EQ(service().currentApiUrl(), second.url());
    EXPECT_EQ(first.requests() + second.requests(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ✅ Using cached API: ") + second.url()));
}

TEST_F(EndpointTest, RotationMovesAlongTheRing)
{
    const QString dead = refusingUrl();
    const QString a = dead + QStringLiteral("/a"), b = dead + QStringLiteral("/b"), c = dead + QStringLiteral("/c");
    serveDocument(withApiUrls(Json::object(), {a}));
    awaitTask(service().init());
    {
        LogCapture log;
        EXPECT_FALSE(service().switchToNextApiEndpoint());
        EXPECT_TRUE(log.lines().isEmpty());
    }

    serveDocument(withApiUrls(Json::object(), {a, b, c}));
    awaitTask(service().failoverRefresh());  // every test fails: the first URL is selected
    ASSERT_EQ(service().currentApiUrl(), a);
    EXPECT_EQ(service().switchToNextApiEndpoint(), b);
    EXPECT_EQ(service().switchToNextApiEndpoint(), c);
    LogCapture log;
    EXPECT_EQ(service().switchToNextApiEndpoint(), a);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🔄 API 端点切换: ") + c + QStringLiteral(" → ") + a));
    EXPECT_TRUE(waitUntil([&] { return stored(kUrlKey) == a; }));
}

// A request fails while a refresh is still testing the endpoints of a new list: the selection is not
// listed any more, so the rotation moves to the first URL of the new list.
TEST_F(EndpointTest, AnUnlistedSelectionRotatesToTheFirstUrl)
{
    const QString dead = refusingUrl();
    initWith({dead + QStringLiteral("/old-1"), dead + QStringLiteral("/old-2")});
    ASSERT_EQ(service().currentApiUrl(), dead + QStringLiteral("/old-1"));

    FakeResponse hang;
    hang.hang = true;
    Endpoint first(hang);
    Endpoint second(hang);
    serveDocument(withApiUrls(Json::object(), {first.url(), second.url()}));
    auto refresh = service().refreshConfig();
    ASSERT_TRUE(waitUntil([&] { return first.requests() == 1; }));  // the new list is in force, its test runs
    EXPECT_EQ(service().switchToNextApiEndpoint(dead + QStringLiteral("/old-1")), first.url());
    awaitTask(std::move(refresh));
}

// Two requests fail on the same endpoint at once: the first moves the selection on, the second
// retries with the endpoint that is now current and never rotates back to the failed one.
TEST_F(EndpointTest, ParallelFailuresOnOneEndpointRotateOnlyOnce)
{
    const QString dead = refusingUrl();
    Endpoint alive(after(20));
    serveDocument(withApiUrls(Json::object(), {dead, alive.url()}));
    awaitTask(service().init());
    awaitTask(service().clearCache());
    ASSERT_EQ(service().currentApiUrl(), dead);  // nothing selected: the first configured URL

    // A caller's request with one endpoint retry, as the panel request frame makes it.
    const auto request = [](QString path) -> QCoro::Task<int> {
        AppConfigService& config = AppConfigService::instance();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString base = config.currentApiUrl();
            try {
                const ConfigHttpReply reply = co_await ConfigHttpReply::send("GET", base + path, 2s);
                co_return reply.status;
            } catch (const ConfigRequestError&) {
                if (!config.switchToNextApiEndpoint(base))
                    co_return -1;
            }
        }
        co_return -1;
    };
    auto first = request(QStringLiteral("/api/v1/one"));
    auto second = request(QStringLiteral("/api/v1/two"));
    EXPECT_EQ(awaitTask(std::move(first)), 200);
    EXPECT_EQ(awaitTask(std::move(second)), 200);

    EXPECT_EQ(service().currentApiUrl(), alive.url());
    EXPECT_EQ(alive.server.countTo(QStringLiteral("/api/v1/one")), 1);
    EXPECT_EQ(alive.server.countTo(QStringLiteral("/api/v1/two")), 1);
    spinFor(50ms);
    EXPECT_EQ(stored(kUrlKey), alive.url());
}

TEST_F(EndpointTest, AFailureReportedLateAmongThreeEndpointsNeverLeadsBack)
{
    const QString dead = refusingUrl();
    const QString a = dead + QStringLiteral("/a"), b = dead + QStringLiteral("/b"), c = dead + QStringLiteral("/c");
    serveDocument(withApiUrls(Json::object(), {a, b, c}));
    awaitTask(service().init());  // all fail: a
    ASSERT_EQ(service().currentApiUrl(), a);
    EXPECT_EQ(service().switchToNextApiEndpoint(a), b);
    EXPECT_EQ(service().switchToNextApiEndpoint(a), b);  // a late report about a: stay on b
    EXPECT_EQ(service().switchToNextApiEndpoint(b), c);
    EXPECT_EQ(service().switchToNextApiEndpoint(a), c);
    EXPECT_EQ(service().switchToNextApiEndpoint(b), c);
    spinFor(20ms);
    EXPECT_EQ(stored(kUrlKey), c);
}
