// The external controller client and the delay measurement against the fake core's controller, with
// the link as the fallback.

#include "core_fixture.h"

#include "common/manual_clock.h"
#include "fakes/fake_http_server.h"
#include "platform/network.h"
#include "proxy/delay_result.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Runs the controller client and the delay measurement against a fake core started as a child
// process, and checks the results against the request lines which that core records. A test sets
// its switches first, because the core takes its environment when it starts, and then loads a
// configuration. A delay is asked of the controller over HTTP, and the core link is the second way
// when no usable answer comes back. The secret and the base address are static state of the
// client, so a test can change them between two calls.
class ControllerTest : public CoreFixture {
protected:
    // A running fake core with a loaded configuration whose controller answers on a free port.
    void loadCore(const QString& secret = QStringLiteral("s3cret"))
    {
        startCore();
        ControllerClient::setSecret(secret);
        // writeConfig picks the controller's free port and points the client at it, so no client
        // needs an address. An empty string is the success result. A failed ASSERT leaves only
        // this helper, not the test that called it.
        ASSERT_EQ(awaitTask(controller().setupConfig(writeConfig(secret))), QString());
    }

    int delayOf(const QString& name) { return awaitTask(controller().testDelay(name)); }
};

TEST_F(ControllerTest, VersionNeedsTheBearerSecret)
{
    loadCore();
    const ControllerClient client;
    EXPECT_EQ(client.baseAddress(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(controllerPort)));
    EXPECT_EQ(awaitTask(client.getVersion()), QStringLiteral(R"({"meta":true,"version":"fake-core"})"));
    EXPECT_EQ(recorded(QStringLiteral("HTTP ")).last(), QStringLiteral("HTTP GET /version auth=Bearer s3cret"));

    // The client made above takes up the new secret, so the secret is read for each request and
    // not when the client is built.
    ControllerClient::setSecret(QStringLiteral("wrong"));
    try {
        awaitTask(client.getVersion());
        FAIL() << "a wrong secret must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("无法连接到Clash核心: 获取版本信息失败: 401"));
    }
    // The exception carries only the status; the body of the answer goes to the log.
    EXPECT_TRUE(logs.contains(QStringLiteral("获取版本信息失败: 401, {\"message\":\"Unauthorized\"}")));
}

TEST_F(ControllerTest, VersionFailsWhenNoControllerAnswers)
{
    // No core is started here, so nothing listens on the free port that the client is pointed at.
    ControllerClient::setDefaultBaseAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort())));
    const ControllerClient client;
    try {
        awaitTask(client.getVersion());
        FAIL() << "an unreachable controller must fail";
    } catch (const std::exception& e) {
        // Only the prefix is fixed; the text after it is the reason for the failed connection.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("无法连接到Clash核心: "))) << e.what();
    }
}

TEST_F(ControllerTest, WithoutASecretVersionSendsAnEmptyBearerAndDelaySendsNoHeader)
{
    // The configuration below holds an empty secret, so the core accepts requests with an empty
    // token and requests with no token.
    ControllerClient::setSecret(std::nullopt);
    startCore();
    ASSERT_EQ(awaitTask(controller().setupConfig(writeConfig(QString()))), QString());
    EXPECT_FALSE(awaitTask(ControllerClient().getVersion()).isEmpty());
    EXPECT_EQ(delayOf(QStringLiteral("香港 01")), 100);
    const QStringList requests = recorded(QStringLiteral("HTTP "));
    // Exactly two requests: loading the configuration sends none to the controller itself. The
    // size is asserted because at() must stay in range.
    ASSERT_EQ(requests.size(), 2);
    // authHeaders gives "Bearer " with a space at its end, while the recorded line ends in
    // "Bearer" without it. A request with no Authorization header is recorded as "-".
    EXPECT_TRUE(requests.at(0).endsWith(QStringLiteral(" auth=Bearer"))) << requests.at(0).toStdString();
    EXPECT_TRUE(requests.at(1).endsWith(QStringLiteral(" auth=-"))) << requests.at(1).toStdString();
    const auto headers = CoreController::authHeaders();
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers.at(0), qMakePair(QStringLiteral("Authorization"), QStringLiteral("Bearer ")));
    EXPECT_EQ(headers.at(1), qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json")));
}

TEST_F(ControllerTest, NodeNamesAndTheProbeArePercentEncoded)
{
    loadCore();
    // The slash in the name must become %2F, or the name would be split into two path segments.
    // The rocket is four UTF-8 bytes and so gives %F0%9F%9A%80.
    EXPECT_EQ(delayOf(QStringLiteral("Tokyo / 2 🚀")), 100);
    EXPECT_EQ(delayOf(QStringLiteral("香港 01")), 100);
    const QStringList requests = recorded(QStringLiteral("HTTP "));
    ASSERT_EQ(requests.size(), 2);
    const QString probe = QString::fromLatin1(QUrl::toPercentEncoding(CoreController::delayProbeUrl()));
    // arg() replaces the lowest numbered marker in the text. The escapes %20, %2F and %9F read as
    // markers 20, 2 and 9, so %1 is the one filled in. A second arg() call would overwrite an
    // escape.
    EXPECT_EQ(requests.at(0),
              QStringLiteral("HTTP GET /proxies/Tokyo%20%2F%202%20%F0%9F%9A%80/delay?url=%1&timeout=5000 auth=Bearer s3cret").arg(probe));
    EXPECT_EQ(requests.at(1),
              QStringLiteral("HTTP GET /proxies/%E9%A6%99%E6%B8%AF%2001/delay?url=%1&timeout=5000 auth=Bearer s3cret").arg(probe));
    // The expected lines were built with the same encoding function, so this checks its result on
    // its own: the colon and the slashes of the probe address are escaped too.
    EXPECT_TRUE(probe.startsWith(QStringLiteral("https%3A%2F%2F")) && probe.endsWith(QStringLiteral("%2Fgenerate_204")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] testDelay(香港 01) via API = 100ms")));
}

// The controller's own answers: a status other than 200 is -1 without asking the link; a controller
// that cannot be reached or breaks off falls back to the link.
TEST_F(ControllerTest, DelayAnswersAndTheLinkFallback)
{
    // A number is the delay that the controller answers; a word selects a kind of failure. A name
    // that is not listed, such as "nobody", gets 404.
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral(R"({"香港 01": 42, "Tokyo / 2 🚀": "drop", "fails": "fail", "slow": "timeout"})"));
    // 77 occurs in no other answer, so a result of 77 can only have come over the link.
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({"Tokyo / 2 🚀": {"name": "Tokyo / 2 🚀", "value": 77}})"));
    loadCore();
    const struct {
        const char* name;
        int delay;
        bool viaLink;
    } cases[] = {
        {"香港 01", 42, false},     // 200
        {"nobody", -1, false},      // 404
        {"fails", -1, false},       // 503
        {"slow", -1, false},        // 504
        {"Tokyo / 2 🚀", 77, true}, // connection broken off: the link answers
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // The record grows over the whole test, so the link requests made before this case are
        // counted and subtracted below.
        const int linkRequests = static_cast<int>(recorded(QStringLiteral("LINK {\"id\":\"asyncTestDelay#")).size());
        EXPECT_EQ(delayOf(name), c.delay) << c.name;
        EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"asyncTestDelay#")).size() - linkRequests, c.viaLink ? 1 : 0) << c.name;
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] testDelay(nobody) API 返回 404")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] testDelay(Tokyo / 2 🚀) API 失败: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] testDelay(Tokyo / 2 🚀) 降级方式 = 77ms")));

    // A wrong secret (401) is -1 without the link as well.
    ControllerClient::setSecret(QStringLiteral("wrong"));
    // The node would give 42 if the request were accepted. No case above ends in 401, so the log
    // line checked next can only come from this call.
    EXPECT_EQ(delayOf(QStringLiteral("香港 01")), -1);
    EXPECT_TRUE(logs.contains(QStringLiteral("API 返回 401")));
}

TEST_F(ControllerTest, AControllerThatIsDownLeavesTheLinkToMeasure)
{
    setSwitch("FAKE_CORE_CONTROLLER", QStringLiteral("off"));
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral(R"({"香港 01": 55})"));
    loadCore();
    // With no link delays set, the link answers from FAKE_CORE_DELAYS, which is why 55 arrives
    // although the controller is off.
    EXPECT_EQ(delayOf(QStringLiteral("香港 01")), 55);
    EXPECT_TRUE(recorded(QStringLiteral("HTTP ")).isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] getDelay(香港 01) 原始返回: {\"name\":\"香港 01\",\"value\":55,")));
}

TEST_F(ControllerTest, AControllerThatDoesNotAnswerTimesOutAfterSixSecondsThenTheLinkMeasures)
{
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral(R"({"香港 01": "hang"})"));
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({"香港 01": {"name": "香港 01", "value": 88}})"));
    loadCore();
    ManualClock clock;
    std::optional<int> delay;
    // The task runs beside the test, since awaitTask would block until the end and leave no chance
    // to move the clock. The lambda captures nothing: it is gone after this statement while its
    // coroutine goes on, and only parameters are kept in the coroutine's frame.
    [](CoreController& c, std::optional<int>* out) -> QCoro::Task<> {
        const QString name = QStringLiteral("香港 01");
        *out = co_await c.testDelay(name);
    }(controller(), &delay);
    // The clock may move only once the request has reached the core, so that the time limit is
    // already running.
    ASSERT_TRUE(waitUntil([&] { return !recorded(QStringLiteral("DELAY ")).isEmpty(); }));
    // The limit is 6000 ms: at 5999 there is no result yet, and one more millisecond ends the
    // request.
    clock.advance(5999ms);
    EXPECT_FALSE(delay.has_value());
    clock.advance(1ms);
    // The link's answer comes from the real process, so it is waited for in real time.
    ASSERT_TRUE(waitUntil([&] { return delay.has_value(); }));
    EXPECT_EQ(*delay, 88);
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] testDelay(香港 01) API 失败: API timeout")));
}

// A program that holds the controller's port before the core gets no request: the secret stays here,
// the version check fails with a text that names the port, and delays are measured over the link.
// Once the core holds its port, the same checks reach it.
TEST_F(ControllerTest, AProgramHoldingTheControllerPortGetsNoRequest)
{
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({"香港 01": {"name": "香港 01", "value": 66}})"));
    startCore();
    ControllerClient::setSecret(QStringLiteral("s3cret"));
    // Writing the configuration chooses controllerPort, so this comes before the other server
    // takes that port.
    const QString config = writeConfig();
    auto squatter = std::make_unique<FakeHttpServer>();
    // The route answers with a well-formed version, so a request sent there would succeed and the
    // test would reach FAIL.
    squatter->route(QStringLiteral("GET"), QStringLiteral("/version"), FakeResponse::text(R"({"version":"squatter"})"));
    ASSERT_EQ(squatter->start(static_cast<quint16>(controllerPort)), controllerPort);
    ASSERT_EQ(awaitTask(controller().setupConfig(config)), QString());  // its controller finds the port taken

    try {
        awaitTask(ControllerClient().getVersion());
        // ControllerPortTaken is caught by its own type; what() has the technical text, and
        // userText() adds the advice to close the other program.
        FAIL() << "the squatter must not count as the core";
    } catch (const ControllerPortTaken& taken) {
        EXPECT_EQ(QString::fromUtf8(taken.what()),
                  QStringLiteral("无法连接到Clash核心: 端口 %1 已被其他程序占用").arg(controllerPort));
        EXPECT_EQ(taken.userText(), QStringLiteral("端口 %1 已被其他程序占用，请关闭占用该端口的程序后重试").arg(controllerPort));
    }
    EXPECT_EQ(delayOf(QStringLiteral("香港 01")), 66);
    EXPECT_TRUE(squatter->requests().isEmpty());
    EXPECT_TRUE(recorded(QStringLiteral("HTTP ")).isEmpty());

    // Releases the port. Loading the same configuration again then lets the core's controller take
    // it.
    squatter.reset();
    ASSERT_EQ(awaitTask(controller().setupConfig(config)), QString());
    EXPECT_EQ(awaitTask(ControllerClient().getVersion()), QStringLiteral(R"({"meta":true,"version":"fake-core"})"));
    // One request in all: the earlier version check and delay measurement never reached the core
    // over HTTP.
    EXPECT_EQ(recorded(QStringLiteral("HTTP ")).size(), 1);
}

// A controller whose answers never end: each is cut off at its bound, well within its time.
TEST_F(ControllerTest, AnEndlessReplyIsCutOffAtItsBound)
{
    setSwitch("FAKE_CORE_VERSION", QStringLiteral("endless"));
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral(R"({"香港 01": "endless"})"));
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({"香港 01": {"name": "香港 01", "value": 77}})"));
    loadCore();
    try {
        awaitTask(ControllerClient().getVersion());
        FAIL() << "an endless version must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("无法连接到Clash核心: ") + ControllerClient::replyTooLargeText());
    }
    // The aborted endless answer holds up nothing else of the process: a request to another server
    // is answered.
    FakeHttpServer other;
    other.start();
    other.route("GET", "/ok", FakeResponse::withStatus(204));
    std::unique_ptr<QNetworkReply> reply(networkManager().get(QNetworkRequest(other.url(QStringLiteral("/ok")))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    // An endless delay answer is cut off at the cap too (not left to its time bound), and the link
    // measures.
    EXPECT_EQ(delayOf(QStringLiteral("香港 01")), 77);
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreController] testDelay(香港 01) API 失败: ") + ControllerClient::replyTooLargeText()));
    // No timeout in the log shows that the size bound ended the answer and not the six seconds.
    EXPECT_FALSE(logs.contains(QStringLiteral("API timeout")));
}

// The link's delay text as getDelay reads it.
TEST_F(ControllerTest, LinkDelayTextsAreReadLeniently)
{
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({
        "plain": "timeout",
        "empty": "",
        "noUrl": {"name": "noUrl", "value": 123},
        "broken": "{not json",
        "wrongType": {"name": "wrongType", "value": "12"},
        "nullName": {"name": null, "value": 5, "url": "u"}
    })"));
    // getDelay asks over the link alone, so a started core is enough and no configuration is
    // loaded.
    startCore();
    const struct {
        const char* node;
        const char* name;
        // Text that is no JSON object, such as "timeout" or nothing, gives the requested name and
        // -1. An object that cannot be parsed gives an empty name and -1. In a readable object
        // each field stands by itself: a value of the wrong type becomes -1 and the name stays,
        // while a null name becomes empty and the value 5 stays.
        int value;
    } cases[] = {
        {"plain", "plain", -1}, {"empty", "empty", -1}, {"noUrl", "noUrl", 123},
        {"broken", "", -1},     {"wrongType", "wrongType", -1}, {"nullName", "", 5},
    };
    for (const auto& c : cases) {
        const DelayResult result = awaitTask(controller().getDelay(QString::fromUtf8(c.node)));
        EXPECT_EQ(result.name, QString::fromUtf8(c.name)) << c.node;
        EXPECT_EQ(result.value, c.value) << c.node;
    }
}

TEST(DelayResultJson, ReadsTypedKeysAndWritesUrlOnlyWhenPresent)
{
    const DelayResult full = DelayResult::fromJson(json::parse(R"({"name": "A", "value": 12, "url": "https://x/generate_204"})"));
    EXPECT_EQ(full.toJson().dump(), R"({"name":"A","value":12,"url":"https://x/generate_204"})");
    // A null value counts as absent: the defaults are an empty name and -1, and url is left out
    // when writing.
    const DelayResult bare = DelayResult::fromJson(json::parse(R"({"value": null})"));
    EXPECT_EQ(bare.toJson().dump(), R"({"name":"","value":-1})");
    // fromJson is strict where getDelay is lenient: a wrong type throws, 1.5 is not rounded, and
    // an array is refused.
    for (const char* bad : {R"({"name": 1})", R"({"value": "1"})", R"({"value": 1.5})", R"({"url": 3})", "[]"})
        EXPECT_THROW(DelayResult::fromJson(json::parse(bad)), std::runtime_error) << bad;
}

}  // namespace
}  // namespace app::test
