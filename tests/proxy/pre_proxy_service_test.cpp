// The pre-proxy service on its own: the node selection by TCP connect test, the health checks on the
// 300 s timer (a manual clock) and the switch to a backup node. The "core" is a loopback HTTP proxy
// that the launcher seam starts on the pre-proxy port; the nodes are real TCP listeners on loopback,
// or a scripted probe where a test needs given latencies.

#include "config_in_force.h"

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/loopback_http_proxy.h"
#include "proxy/core_config_loader.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"

#include <QCoroTimer>
#include <QFile>
#include <QHash>
#include <QTcpServer>

namespace app::test {
namespace {

using namespace std::chrono_literals;

// Drives the single shared pre-proxy service through selection, start, health checks and
// switching, then compares its state, log lines, published statuses and the configuration written
// for the core. The fixture resets that instance before and after a test and plugs in a launcher
// that counts launches and reads the configuration. A test first puts a node list in force, then
// selects or starts, with a scripted latency probe or the real one. Health checks come due when
// the test advances the manual clock, but their results arrive through the event loop, so they
// must be waited for.
PreProxyNode nodeAt(const QString& name, const QString& server, int port)
{
    PreProxyNode node;
    node.name = name;
    node.server = server;
    node.port = port;
    node.cipher = QStringLiteral("aes-128-gcm");
    node.password = QStringLiteral("pw");
    return node;
}

class PreProxyServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        // The instance outlives the fixture, so a node, failure count or running state left by an
        // earlier test has to go before anything is set up.
        service().reset();
        // A pair is needed because the core's configuration uses the port after this one: with
        // mixedPort 20000 the pre-proxy listens on 20001.
        ProxyService::mixedPort = freePortPair();
        ASSERT_NE(ProxyService::mixedPort, 0);
        PreProxyService::Timings timings;
        timings.runningPortCheck = 500ms;
        timings.probe = 1000ms;
        service().setTimings(timings);
        // Stands in for starting the real core. A loopback proxy that is already listening counts
        // as a successful launch, so asking again does not try to bind the port twice.
        service().setCoreLauncher([this]() -> QCoro::Task<bool> {
            ++launches;
            // The configuration the core would load: which node it uses.
            QFile file(CoreConfigLoader::preProxyConfigFilePath());
            // An unreadable file adds no entry, so tests check the size of launchedConfigs before
            // they rely on an index.
            if (file.open(QIODevice::ReadOnly))
                launchedConfigs << QString::fromUtf8(file.readAll());
            co_return core.isListening() || core.start(quint16(PreProxyService::port()));
        });
        // The context object is the service, which outlives the fixture, so Qt will not drop this
        // connection when the fixture goes. The lambda holds `this`, hence the explicit disconnect
        // in TearDown.
        statusConnection = QObject::connect(&service(), &PreProxyService::statusChanged, &service(),
                                            [this](PreProxyStatus status) { statuses << status; });
    }

    void TearDown() override
    {
        // Comes before the reset, so nothing the reset might publish reaches the recorder.
        QObject::disconnect(statusConnection);
        service().reset();
    }

    static PreProxyService& service() { return PreProxyService::instance(); }

    // Changes the configuration only. A node the service has already chosen stays chosen until a
    // reset, a new selection or a switch.
    void configure(const QList<PreProxyNode>& nodes, bool enabled = true)
    {
        AppConfig config = AppConfig::builtinDefault();
        config.preProxy.enabled = enabled;
        config.preProxy.nodes = nodes;
        putConfigInForce(config);
    }

    // Given latencies per node server ("fail" nodes answer -1); every probe is counted.
    void scriptProbe(QHash<QString, int> latencies)
    {
        // The table is captured by value, so callers can pass a temporary. The port is ignored,
        // which means nodes in a scripted test must differ by server.
        service().setLatencyProbe([this, latencies](QString server, int) -> QCoro::Task<int> {
            probed << server;
            co_return latencies.value(server, -1);
        });
    }

    // Keeps the service's order, because a switch takes the next backup and the tests compare
    // order as well as content.
    QStringList backupNames() const
    {
        QStringList names;
        for (const PreProxyNode& node : service().backupNodes())
            names << node.name;
        return names;
    }

    // Empty when no node has been selected yet.
    QString currentName() const { return service().currentNode() ? service().currentNode()->name : QString(); }

    // One tick of the 300 s health timer, waited for until its check has logged or counted.
    void tick(const std::function<bool()>& done)
    {
        clock.advance(300s);
        ASSERT_TRUE(waitUntil(done, 5s)) << log.joined().toStdString();
    }

    ManualClock clock;
    LogCapture log;
    LoopbackHttpProxy core;
    // Counts launch requests, including those that find the proxy already listening or that fail.
    int launches = 0;
    QStringList launchedConfigs;
    QStringList probed;
    // In the order published, so a test can compare whole sequences and notice an extra or missing
    // status.
    QList<PreProxyStatus> statuses;
    QMetaObject::Connection statusConnection;
};

TEST_F(PreProxyServiceTest, TheFirstStartPicksTheFastestAnsweringNodeAndKeepsTheOthersAsBackups)
{
    // A server absent from `latencies` answers -1. In the first case b fails and is dropped,
    // leaving a (120) as backup behind c (80). When all fail, nobody is dropped: a becomes current
    // and b and c stay as backups. In the third case 0 beats 50, and a and b tie, so they keep
    // their configured order.
    const struct {
        const char* what;
        QHash<QString, int> latencies;  // by server
        QString current;
        QStringList backups;
        QStringList logLines;
    } cases[] = {
        {"120 ms, failure, 80 ms",
         {{QStringLiteral("a.example"), 120}, {QStringLiteral("c.example"), 80}},
         QStringLiteral("c"),
         {QStringLiteral("a")},
         {QStringLiteral("[PreProxyService] 🔍 开始测试 3 个节点延迟..."), QStringLiteral("[PreProxyService]   - a: ✅ 120ms"),
          QStringLiteral("[PreProxyService]   - b: ❌ 超时"), QStringLiteral("[PreProxyService]   - c: ✅ 80ms"),
          QStringLiteral("[PreProxyService] ✅ 最优节点: c (80ms)"), QStringLiteral("[PreProxyService] 📋 备用节点: 1 个")}},
        {"all fail: the first configured node, the others as backups in order",
         {},
         QStringLiteral("a"),
         {QStringLiteral("b"), QStringLiteral("c")},
         {QStringLiteral("[PreProxyService] ⚠️ 所有节点测速失败，使用第一个节点")}},
        {"equal results keep the configured order; 0 ms counts as an answer",
         {{QStringLiteral("a.example"), 50}, {QStringLiteral("b.example"), 50}, {QStringLiteral("c.example"), 0}},
         QStringLiteral("c"),
         {QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("[PreProxyService] ✅ 最优节点: c (0ms)"), QStringLiteral("[PreProxyService] 📋 备用节点: 2 个")}},
        {"one answering node: no backups line",
         {{QStringLiteral("b.example"), 7}},
         QStringLiteral("b"),
         {},
         {QStringLiteral("[PreProxyService] ✅ 最优节点: b (7ms)")}},
    };
    const QList<PreProxyNode> nodes = {nodeAt(QStringLiteral("a"), QStringLiteral("a.example"), 1001),
                                       nodeAt(QStringLiteral("b"), QStringLiteral("b.example"), 1002),
                                       nodeAt(QStringLiteral("c"), QStringLiteral("c.example"), 1003)};
    configure(nodes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the node and backups of the previous case; the configuration put in force above
        // the loop stays.
        service().reset();
        service().setLatencyProbe(nullptr);
        // Several cases share log texts, so an older line could satisfy a check or break the one
        // for an absent backups line.
        log.clear();
        scriptProbe(c.latencies);
        awaitTask(service().selectBestNode());
        EXPECT_EQ(currentName(), c.current);
        EXPECT_EQ(backupNames(), c.backups);
        for (const QString& line : c.logLines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.joined().toStdString();
        if (c.backups.isEmpty())
            EXPECT_FALSE(log.contains(QStringLiteral("备用节点")));
    }
}

TEST_F(PreProxyServiceTest, StartRunsTheSelectionOnceAndTheCoreUsesTheChosenNode)
{
    configure({nodeAt(QStringLiteral("slow"), QStringLiteral("slow.example"), 1001),
               nodeAt(QStringLiteral("fast"), QStringLiteral("fast.example"), 1002)});
    scriptProbe({{QStringLiteral("slow.example"), 300}, {QStringLiteral("fast.example"), 20}});

    EXPECT_TRUE(awaitTask(service().start()));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] 📊 首次启动，执行节点测速选优...")));
    // One probe per configured node; the number must stay at 2 through the later starts, which
    // shows that no selection ran again.
    EXPECT_EQ(probed.size(), 2);
    ASSERT_EQ(launchedConfigs.size(), 1);
    EXPECT_TRUE(launchedConfigs[0].contains(QStringLiteral("server: fast.example")));
    EXPECT_TRUE(launchedConfigs[0].contains(QStringLiteral("mixed-port: %1").arg(ProxyService::mixedPort + 1)));
    EXPECT_TRUE(service().isRunning());
    EXPECT_TRUE(service().isHealthCheckActive());
    EXPECT_EQ(statuses, (QList<PreProxyStatus>{PreProxyStatus::starting, PreProxyStatus::running}));

    // A running pre-proxy whose port answers: true at once, nothing published, no new launch.
    EXPECT_TRUE(awaitTask(service().start()));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] ✅ 内核已在运行，端口验证通过")));
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(statuses.size(), 2);

    // Its port gone: the core is started again, with the node already chosen (no new selection).
    core.stop();
    EXPECT_TRUE(awaitTask(service().start()));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] ⚠️ 内核标记为运行但端口不可用，重新启动")));
    EXPECT_EQ(launches, 2);
    EXPECT_EQ(probed.size(), 2);
    EXPECT_TRUE(launchedConfigs[1].contains(QStringLiteral("server: fast.example")));
}

TEST_F(PreProxyServiceTest, TheRealProbeMeasuresATcpConnectAndSkipsRefusedNodes)
{
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    const quint16 refused = closedPort();

    // Zero is a valid result, since a loopback connect can finish within the first millisecond.
    EXPECT_GE(awaitTask(PreProxyService::probeLatency(QStringLiteral("127.0.0.1"), listening.serverPort(), 1000ms)), 0);
    // A refused port, an empty server, port 0 and a port above 65535 all have to give -1. Cut to
    // 16 bits, 70000 would turn into 4464 and test some other port.
    for (const auto& [server, port] : {std::pair{QStringLiteral("127.0.0.1"), int(refused)}, std::pair{QString(), 80},
                                       std::pair{QStringLiteral("127.0.0.1"), 0}, std::pair{QStringLiteral("127.0.0.1"), 70000}})
        EXPECT_EQ(awaitTask(PreProxyService::probeLatency(server, port, 1000ms)), -1) << port;

    // Refused first, answering second: the answering one is current and the refused one no backup.
    configure({nodeAt(QStringLiteral("down"), QStringLiteral("127.0.0.1"), refused),
               nodeAt(QStringLiteral("up"), QStringLiteral("127.0.0.1"), listening.serverPort())});
    awaitTask(service().selectBestNode());
    EXPECT_EQ(currentName(), QStringLiteral("up"));
    EXPECT_TRUE(service().backupNodes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService]   - down: ❌ 超时")));
}

TEST_F(PreProxyServiceTest, ASingleNodeIsUsedUntestedAndItsFailedChecksFindNoBackup)
{
    const quint16 refused = closedPort();
    configure({nodeAt(QStringLiteral("only"), QStringLiteral("127.0.0.1"), refused)});

    // The start succeeds although the node refuses connections: a lone node is not probed, and the
    // launcher only starts the local proxy.
    ASSERT_TRUE(awaitTask(service().start()));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] ✅ 单节点模式: only")));
    EXPECT_FALSE(log.contains(QStringLiteral("开始测试")));

    // The real probe fails at every check (nothing listens on the node's port).
    for (int check = 1; check <= 3; ++check)
        tick([&] { return service().failureCount() == check; });
    // Waited for separately, because the count can reach 3 before the switch attempt has logged
    // its outcome.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[PreProxyService] ❌ 无备用节点可切换")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] ⚠️ 节点失败计数: 3/3")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] 🔄 达到最大失败次数，尝试切换节点...")));

    // The count is not reset, so every later failure tries the switch again.
    tick([&] { return log.count(QStringLiteral("[PreProxyService] ❌ 无备用节点可切换")) == 2; });
    EXPECT_EQ(service().failureCount(), 4);
    EXPECT_EQ(currentName(), QStringLiteral("only"));
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(service().isRunning());
}

TEST_F(PreProxyServiceTest, ASuccessfulCheckResetsTheFailureCount)
{
    QTcpServer node;
    ASSERT_TRUE(node.listen(QHostAddress::LocalHost, 0));
    // Kept because closing the server loses its port, and the node must come back on the same one.
    const quint16 port = node.serverPort();
    configure({nodeAt(QStringLiteral("n"), QStringLiteral("127.0.0.1"), port)});
    ASSERT_TRUE(awaitTask(service().start()));

    // failure, failure, success, failure: a count of 1 and no switch.
    node.close();
    // The count runs 1, 2, 0, 1. Four checks with three failures, but never three in a row, so the
    // limit of 3 is not reached.
    tick([&] { return service().failureCount() == 1; });
    tick([&] { return service().failureCount() == 2; });
    ASSERT_TRUE(node.listen(QHostAddress::LocalHost, port));
    tick([&] { return service().failureCount() == 0; });
    node.close();
    tick([&] { return service().failureCount() == 1; });
    EXPECT_EQ(log.count(QStringLiteral("[PreProxyService] 健康检查失败，尝试切换节点")), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("达到最大失败次数")));
    EXPECT_EQ(launches, 1);

    // Checks run only while the pre-proxy counts itself running.
    service().onSharedCoreClosed();
    EXPECT_FALSE(service().isHealthCheckActive());
    // Three timer periods. Were the timer still active, the closed node would push the count past
    // 1.
    clock.advance(900s);
    spinFor(100ms);
    EXPECT_EQ(service().failureCount(), 1);
}

TEST_F(PreProxyServiceTest, ThreeFailedChecksSwitchARunningPreProxyToTheNextBackup)
{
    QTcpServer first, second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    const quint16 firstPort = first.serverPort();
    const quint16 secondPort = second.serverPort();
    configure({nodeAt(QStringLiteral("first"), QStringLiteral("127.0.0.1"), firstPort),
               nodeAt(QStringLiteral("second"), QStringLiteral("127.0.0.1"), secondPort)});
    // Both answer the selection; the first is faster.
    service().setLatencyProbe([&](QString, int port) -> QCoro::Task<int> {
        if (port == firstPort)
            co_return 10;
        co_return port == secondPort ? 20 : -1;
    });
    ASSERT_TRUE(awaitTask(service().start()));
    ASSERT_EQ(currentName(), QStringLiteral("first"));
    ASSERT_EQ(backupNames(), QStringList{QStringLiteral("second")});

    // From now on the real probe: the first node stops answering.
    service().setLatencyProbe(nullptr);
    first.close();
    // Drops the statuses of the first start, so the list holds only what the switch publishes.
    statuses.clear();
    tick([&] { return service().failureCount() == 1; });
    tick([&] { return service().failureCount() == 2; });
    // Not done through tick() with a count of 3: the switch sets the count back to 0, so that
    // value may never be seen. The second launch and the third status mark the end of the whole
    // switch.
    clock.advance(300s);
    ASSERT_TRUE(waitUntil([&] { return launches == 2 && statuses.size() == 3; }, 5s)) << log.joined().toStdString();

    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] 🔄 切换节点: first → second")));
    EXPECT_EQ(currentName(), QStringLiteral("second"));
    EXPECT_TRUE(service().backupNodes().isEmpty());  // the dropped node does not come back
    EXPECT_EQ(service().failureCount(), 0);
    // stop, then a start with the new node and without a new selection
    EXPECT_EQ(statuses, (QList<PreProxyStatus>{PreProxyStatus::ready, PreProxyStatus::starting, PreProxyStatus::running}));
    EXPECT_TRUE(launchedConfigs.last().contains(QStringLiteral("port: %1").arg(secondPort)));
    // The one match comes from the first start; the restart inside the switch must not run a
    // selection, which could choose a different node.
    EXPECT_EQ(log.count(QStringLiteral("首次启动")), 1);
    EXPECT_TRUE(service().isRunning());
    EXPECT_TRUE(service().isHealthCheckActive());

    // The new node answers: its check counts nothing.
    clock.advance(300s);
    spinFor(200ms);
    EXPECT_EQ(service().failureCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[PreProxyService] 健康检查失败，尝试切换节点")), 3);
}

TEST_F(PreProxyServiceTest, ASwitchWhileStoppedTakesEffectAtTheNextStart)
{
    configure({nodeAt(QStringLiteral("a"), QStringLiteral("a.example"), 1001),
               nodeAt(QStringLiteral("b"), QStringLiteral("b.example"), 1002)});
    scriptProbe({{QStringLiteral("a.example"), 5}, {QStringLiteral("b.example"), 9}});
    awaitTask(service().selectBestNode());
    ASSERT_EQ(currentName(), QStringLiteral("a"));

    // With 5 against 9, a is current and b the only backup. The switch moves b up and reports
    // success without launching, as nothing was running.
    EXPECT_TRUE(awaitTask(service().switchNode()));
    EXPECT_EQ(currentName(), QStringLiteral("b"));
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(awaitTask(service().switchNode()));  // nothing left
    EXPECT_TRUE(log.contains(QStringLiteral("[PreProxyService] ❌ 无备用节点可切换")));

    probed.clear();
    EXPECT_TRUE(awaitTask(service().start()));
    // A node is already current, so the start goes straight to the launch. A selection here would
    // have brought back a, the faster one.
    EXPECT_TRUE(probed.isEmpty());
    ASSERT_EQ(launchedConfigs.size(), 1);
    EXPECT_TRUE(launchedConfigs[0].contains(QStringLiteral("server: b.example")));
}

// The transport and the download client may ask at once: the second call waits for the first start
// and shares its result instead of launching the shared core a second time.
TEST_F(PreProxyServiceTest, OverlappingStartsLaunchTheCoreOnce)
{
    configure({nodeAt(QStringLiteral("a"), QStringLiteral("a.example"), 1001)});
    service().setCoreLauncher([this]() -> QCoro::Task<bool> {
        ++launches;
        // Holds the first start open long enough for the second call to arrive while it is in
        // progress.
        co_await QCoro::sleepFor(50ms);
        co_return core.isListening() || core.start(quint16(PreProxyService::port()));
    });
    // Empty means not finished yet, which a plain bool could not tell apart from a failed start.
    std::optional<bool> first;
    std::optional<bool> second;
    // Captures nothing and takes the target as a parameter, so the coroutine keeps its own copy of
    // the pointer. QCoro tasks start at once and carry on after the returned task is dropped.
    auto run = [](std::optional<bool>* out) -> QCoro::Task<> { *out = co_await PreProxyService::instance().start(); };
    run(&first);  // both run on their own
    run(&second);
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(statuses, (QList<PreProxyStatus>{PreProxyStatus::starting, PreProxyStatus::running}));

    // A failed start is shared as well.
    service().reset();
    first.reset();
    second.reset();
    statuses.clear();
    service().setCoreLauncher([this]() -> QCoro::Task<bool> {
        ++launches;
        co_await QCoro::sleepFor(50ms);
        co_return false;
    });
    run(&first);
    run(&second);
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second);
    // One launch from the successful half plus one here: the second caller takes over the failure
    // and does not retry.
    EXPECT_EQ(launches, 2);
    EXPECT_EQ(statuses, (QList<PreProxyStatus>{PreProxyStatus::starting, PreProxyStatus::failed}));
}

TEST_F(PreProxyServiceTest, DisabledOrWithoutNodesNothingStartsAndNothingIsPublished)
{
    // Being enabled takes both the flag and at least one node; each case lacks one of the two.
    const struct {
        const char* what;
        bool enabled;
        QList<PreProxyNode> nodes;
    } cases[] = {
        {"enabled without nodes", true, {}},
        {"disabled with a node", false, {nodeAt(QStringLiteral("a"), QStringLiteral("a.example"), 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.nodes, c.enabled);
        EXPECT_FALSE(PreProxyService::isEnabled());
        EXPECT_FALSE(PreProxyService::isForced());
        EXPECT_FALSE(awaitTask(service().start()));
    }
    // One refusal per case. The statuses stay empty too, so a refused start is not published as a
    // failed one.
    EXPECT_EQ(log.count(QStringLiteral("[PreProxyService] ⚠️ 前置代理未启用")), 2);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(launches, 0);
}

}  // namespace
}  // namespace app::test
