// Delay tests over all nodes in batches of five, single tests, and the display reduction.

#include "config_in_force.h"
#include "core_fixture.h"

#include "fakes/fake_http_server.h"
#include "proxy/delay_test_service.h"

#include <QRegularExpression>

namespace app::test {
namespace {

using namespace std::chrono_literals;

ProxyNode node(const QString& name)
{
    return ProxyNode(QStringLiteral("0"), name, QStringLiteral("ss"), QStringLiteral("127.0.0.1"), 1, QStringLiteral("pw"),
                     QStringLiteral("aes-128-gcm"));
}

TEST(DelayReduction, ReducesByThePercentageAndNeverBelowOne)
{
    DelayTestService& service = DelayTestService::instance();
    const struct {
        int percent;
        int delay;
        int shown;
    } cases[] = {
        {30, 180, 126}, {50, 1, 1},   {0, 180, 180},   {-5, 180, 180}, {30, -1, -1}, {30, 0, 0},
        {100, 250, 1},  {150, 9, 1},  {50, 5, 2},      {10, 15, 13},   // 1.5 rounds away from zero
    };
    for (const auto& c : cases) {
        service.setDelayReductionSource([p = c.percent] { return p; });
        EXPECT_EQ(service.adjustDelay(c.delay), c.shown) << c.percent << "% of " << c.delay;
    }
    LogCapture logs;
    service.setDelayReductionSource([] { return 30; });
    service.adjustDelay(180);
    EXPECT_TRUE(logs.contains(QStringLiteral("[DelayTestService] 延迟调整: 180ms → 126ms (减少30%)")));
    service.setDelayReductionSource(configuredDelayReductionPercent);
    EXPECT_EQ(service.adjustDelay(180), 180);
}

class DelayTestServiceTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        tests().clearResults();
        tests().setDelayReductionSource([] { return 0; });
        tests().setProgressCallback([this] {
            progress.push_back({tests().doneCount(), tests().isTesting(), tests().currentNode()});
        });
    }

    void TearDown() override
    {
        tests().setProgressCallback({});
        tests().setDelayReductionSource(configuredDelayReductionPercent);
        CoreFixture::TearDown();
    }

    // A core whose controller knows nodes n1..n<count> (each 100 + its number ms, answered after a
    // short wait so that the measurements of a batch overlap).
    void startWithNodes(int count, const QString& extra = QString())
    {
        QStringList entries;
        for (int i = 1; i <= count; ++i)
            entries << QStringLiteral("\"n%1\": %2").arg(i).arg(100 + i);
        if (!extra.isEmpty())
            entries << extra;
        setSwitch("FAKE_CORE_DELAYS", QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}'));
        setSwitch("FAKE_CORE_DELAY_WAIT_MS", QStringLiteral("60"));
        startCore();
        ControllerClient::setSecret(QStringLiteral("s3cret"));
        ASSERT_EQ(awaitTask(controller().setupConfig(writeConfig())), QString());
    }

    static QStringList names(int count)
    {
        QStringList out;
        for (int i = 1; i <= count; ++i)
            out << QStringLiteral("n%1").arg(i);
        return out;
    }

    int maxInFlight() const
    {
        int most = 0;
        static const QRegularExpression inflight(QStringLiteral("inflight=(\\d+)$"));
        for (const QString& line : recorded(QStringLiteral("DELAY ")))
            most = std::max(most, inflight.match(line).captured(1).toInt());
        return most;
    }

    static DelayTestService& tests() { return DelayTestService::instance(); }

    struct Progress {
        int done;
        bool testing;
        std::optional<QString> current;
        bool operator==(const Progress&) const = default;
    };
    std::vector<Progress> progress;
};

// The core answers no delay request until five wait together (or every node was asked): a batch that
// reached the core one request at a time would stall there and fall back to the link, whatever the
// machine's load.
TEST_F(DelayTestServiceTest, TwelveNodesRunInBatchesOfFiveFiveAndTwo)
{
    setSwitch("FAKE_CORE_DELAY_GATHER", QStringLiteral("5"));
    startWithNodes(12);
    tests().setDelayReductionSource([] { return 50; });
    EXPECT_TRUE(awaitTask(tests().testAll(names(12), true)));

    const std::vector<Progress> expected = {{0, true, {}}, {5, true, {}}, {10, true, {}}, {12, true, {}}, {12, false, {}}};
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(maxInFlight(), 5);
    EXPECT_EQ(recorded(QStringLiteral("DELAY ")).size(), 12);
    EXPECT_EQ(logs.count(QStringLiteral("API 失败")), 0);
    const QHash<QString, int> results = tests().results();
    ASSERT_EQ(results.size(), 12);
    EXPECT_EQ(results.value(QStringLiteral("n1")), 50);   // 101 − round(50.5)
    EXPECT_EQ(results.value(QStringLiteral("n12")), 56);  // 112 − 56
    EXPECT_EQ(tests().totalCount(), 12);
    EXPECT_TRUE(logs.contains(QStringLiteral("[DelayTestService] 开始后台延迟测试，共 12 个节点")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DelayTestService] ✅ 后台延迟测试完成")));
}

// A program that holds the controller's port gets no request from a full test (the batch's one look at
// the listener finds it foreign, and so does each request): every node is measured over the link.
TEST_F(DelayTestServiceTest, AProgramHoldingTheControllerPortGetsNoRequestFromAFullTest)
{
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral(R"({"n1": 101, "n2": 102, "n3": 103, "n4": 104, "n5": 105, "n6": 106})"));
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({"n1": {"name": "n1", "value": 11}, "n6": {"name": "n6", "value": 66}})"));
    startCore();
    ControllerClient::setSecret(QStringLiteral("s3cret"));
    const QString config = writeConfig();
    FakeHttpServer squatter;
    ASSERT_EQ(squatter.start(static_cast<quint16>(controllerPort)), controllerPort);
    ASSERT_EQ(awaitTask(controller().setupConfig(config)), QString());  // its controller finds the port taken

    EXPECT_TRUE(awaitTask(tests().testAll(names(6), true)));
    EXPECT_TRUE(squatter.requests().isEmpty());
    EXPECT_TRUE(recorded(QStringLiteral("HTTP ")).isEmpty());
    EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"asyncTestDelay#")).size(), 6);
    EXPECT_EQ(tests().results().value(QStringLiteral("n1")), 11);
    EXPECT_EQ(tests().results().value(QStringLiteral("n6")), 66);
}

TEST_F(DelayTestServiceTest, FiveNodesAreOneBatchAndFailedNodesShowMinusOne)
{
    startWithNodes(4, QStringLiteral("\"broken\": \"fail\""));
    tests().setDelayReductionSource([] { return 30; });
    const QList<ProxyNode> nodes = {node(QStringLiteral("n1")), node(QStringLiteral("n2")), node(QStringLiteral("n3")),
                                    node(QStringLiteral("n4")), node(QStringLiteral("broken"))};
    EXPECT_TRUE(awaitTask(tests().testAll(nodes, true)));
    const std::vector<Progress> expected = {{0, true, {}}, {5, true, {}}, {5, false, {}}};
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(tests().results().value(QStringLiteral("broken")), -1);  // not reduced
    EXPECT_EQ(tests().results().value(QStringLiteral("n4")), 73);      // 104 − 31
}

// The controller fails for some nodes mid-batch; those are measured over the link instead.
TEST_F(DelayTestServiceTest, NodesWhoseControllerRequestBreaksAreMeasuredOverTheLink)
{
    setSwitch("FAKE_CORE_LINK_DELAYS", QStringLiteral(R"({"n2": {"name": "n2", "value": 222}, "n7": {"name": "n7", "value": 777}})"));
    startWithNodes(8, QStringLiteral("\"n2\": \"drop\", \"n7\": \"drop\""));
    EXPECT_TRUE(awaitTask(tests().testAll(names(8), true)));
    const QHash<QString, int> results = tests().results();
    EXPECT_EQ(results.value(QStringLiteral("n2")), 222);
    EXPECT_EQ(results.value(QStringLiteral("n7")), 777);
    EXPECT_EQ(results.value(QStringLiteral("n8")), 108);
    // Every request that broke went over the link, the dropped two among them. (A request queued behind
    // a dropped connection may break with it; it too is measured over the link.)
    const QStringList viaLink = recorded(QStringLiteral("LINK {\"id\":\"asyncTestDelay#"));
    EXPECT_EQ(viaLink.size(), logs.count(QStringLiteral("API 失败")));
    for (const char* dropped : {R"(proxy-name\":\"n2\")", R"(proxy-name\":\"n7\")"})
        EXPECT_TRUE(viaLink.join(QLatin1Char('\n')).contains(QLatin1String(dropped))) << dropped;
}

TEST_F(DelayTestServiceTest, RefusesWithoutNodesOrCoreAndKeepsTheResults)
{
    startWithNodes(2);
    EXPECT_EQ(awaitTask(tests().testNode(QStringLiteral("n1"), true)), 101);
    EXPECT_FALSE(awaitTask(tests().testAll(QStringList(), true)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DelayTestService] 没有可测试的节点")));
    EXPECT_FALSE(awaitTask(tests().testAll(names(2), false)));
    EXPECT_EQ(awaitTask(tests().testNode(QStringLiteral("n2"), false)), -1);
    EXPECT_EQ(logs.count(QStringLiteral("[DelayTestService] 内核未就绪，无法测试延迟")), 2);
    EXPECT_EQ(tests().results(), (QHash<QString, int>{{QStringLiteral("n1"), 101}}));
    tests().clearResults();
    EXPECT_TRUE(tests().results().isEmpty());
}

TEST_F(DelayTestServiceTest, ASecondFullTestWhileOneRunsReturnsAtOnce)
{
    startWithNodes(6);
    std::optional<bool> first;
    [](std::optional<bool>* out) -> QCoro::Task<> {
        const QStringList nodes = names(6);
        *out = co_await tests().testAll(nodes, true);
    }(&first);
    EXPECT_TRUE(tests().isTesting());
    EXPECT_TRUE(awaitTask(tests().testAll(names(2), true)));  // true, and nothing new starts
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_EQ(recorded(QStringLiteral("DELAY ")).size(), 6);
    EXPECT_EQ(tests().totalCount(), 6);
}

TEST_F(DelayTestServiceTest, SingleTestShowsItsNodeWhileItRuns)
{
    startWithNodes(3);
    tests().setDelayReductionSource([] { return 10; });
    const int done = tests().doneCount();  // a single test leaves the count of the last full test alone
    EXPECT_EQ(awaitTask(tests().testNode(node(QStringLiteral("n3")), true)), 93);  // 103 − 10
    const std::vector<Progress> expected = {{done, false, QStringLiteral("n3")}, {done, false, {}}};
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(tests().results().value(QStringLiteral("n3")), 93);
}

// The service's own source of the percentage is the application configuration, read at every
// measurement: a reloaded configuration changes the next results.
TEST_F(DelayTestServiceTest, TheConfiguredReductionIsShownAndFollowsAReload)
{
    startWithNodes(3);
    tests().setDelayReductionSource(configuredDelayReductionPercent);
    EXPECT_EQ(awaitTask(tests().testNode(QStringLiteral("n1"), true)), 101);  // built-in default: no reduction

    putConfigInForce(configFromJson(R"({"delayReductionPercent": 30})"));
    EXPECT_TRUE(awaitTask(tests().testAll(names(3), true)));
    EXPECT_EQ(tests().results(), (QHash<QString, int>{{QStringLiteral("n1"), 71},  // 101 − 30
                                                      {QStringLiteral("n2"), 71},  // 102 − 31
                                                      {QStringLiteral("n3"), 72}}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DelayTestService] 延迟调整: 103ms → 72ms (减少30%)")));

    putConfigInForce(configFromJson(R"({"delayReductionPercent": "50"})"));
    EXPECT_EQ(awaitTask(tests().testNode(QStringLiteral("n2"), true)), 51);  // 102 − 51
}

}  // namespace
}  // namespace app::test
