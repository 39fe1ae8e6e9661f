// The core link against the fake core as a real child process over real TCP.

#include "core_fixture.h"

#include "common/manual_clock.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Drives the core link end to end: the controller's calls leave as JSON lines over TCP to a fake
// core, and the replies, events or silence that come back decide what an awaited call yields.
// Switches are environment variables, so they are set before startCore() launches the child that
// reads them. The core's record shows what went over the link, and the captured log shows what the
// client made of it. Where a test holds a ManualClock, time-outs run on that clock and move just
// when the test advances it, while waitUntil() and spinFor() wait in real time for the process and
// its sockets.
class CoreLinkTest : public CoreFixture {};

// The order of the calls matters: the listener needs a loaded configuration, and the proxy checks
// at the end read the state that the earlier calls left in the core.
TEST_F(CoreLinkTest, StartsTheCoreWithTheLinkPortAndEveryMethodGetsItsReply)
{
    startCore();
    // The launcher also records the tool that clears stale cores, so the list is narrowed to the
    // core's own path before it is counted.
    const QList<RecordedLaunch> starts = launcher.launchesOf(DesktopCoreService::corePath());
    ASSERT_EQ(starts.size(), 1);
    // The port is the whole command line. The core home does not travel here but later, in the
    // data of initClash.
    EXPECT_EQ(starts.at(0).arguments, QStringList{QString::number(service().serverPort())});
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 等待核心进程连接...")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 核心进程已启动并连接成功")));

    EXPECT_TRUE(awaitTask(controller().initClash()));
    // For the calls that return text, an empty string means success and anything else is the
    // core's error. A changeProxy or updateConfig that times out gives an empty string too, so the
    // result alone does not prove that the core agreed.
    EXPECT_EQ(awaitTask(controller().setupConfig(writeConfig())), QString());
    EXPECT_TRUE(awaitTask(controller().startListener()));
    EXPECT_EQ(awaitTask(controller().changeProxy(QStringLiteral("Vemra"), QStringLiteral("Tokyo / 2 🚀"))), QString());
    EXPECT_EQ(awaitTask(controller().changeProxy(QStringLiteral("Vemra"), QStringLiteral("nowhere"))),
              QStringLiteral("proxy nowhere not found in group Vemra"));
    EXPECT_EQ(awaitTask(controller().updateConfig(QStringLiteral("global"))), QString());

    const json groups = awaitTask(controller().getProxies());
    ASSERT_TRUE(groups.contains("Vemra"));
    EXPECT_EQ(groups["Vemra"]["type"], "Selector");
    // Proves that the first changeProxy took effect in the core and that the refused switch to
    // "nowhere" did not move the selection.
    EXPECT_EQ(groups["Vemra"]["now"], "Tokyo / 2 🚀");
    EXPECT_EQ(groups["♻️ 自动选择"]["all"].size(), 2u);

    // The delay arrives as JSON text and not as a parsed object, so it is parsed here before its
    // fields are compared.
    const QString delay = awaitTask(controller().asyncTestDelay(QStringLiteral("香港 01")));
    const json parsed = json::parse(delay.toStdString());
    EXPECT_EQ(parsed["name"], "香港 01");
    EXPECT_EQ(parsed["value"], 100);
    EXPECT_EQ(parsed["url"], CoreController::delayProbeUrl().toStdString());

    // The core home is created and sent with initClash.
    const QStringList init = recorded(QStringLiteral("LINK {\"id\":\"initClash#"));
    ASSERT_EQ(init.size(), 1);
    // mid(5) cuts the record's "LINK " prefix, which leaves the request as it was sent. Its data
    // field is a string that holds JSON, hence the second parse below.
    const json initLine = json::parse(init.at(0).mid(5).toStdString());
    EXPECT_EQ(json::parse(initLine["data"].get<std::string>()).dump(),
              json({{"home-dir", folders.coreHome().toStdString()}, {"version", 0}}).dump());
}

// Fixes the wire format of a request: key order, id shape, and data that is encoded as JSON and
// then stored as a string inside the outer object.
TEST_F(CoreLinkTest, RequestsAreSingleLinesWithUniqueIdsAndTwiceEncodedData)
{
    startCore();
    ManualClock clock;  // every request in the same instant: the counter keeps the ids apart
    const QString path = writeConfig();
    awaitTask(controller().setupConfig(path));
    awaitTask(controller().startListener());
    awaitTask(controller().getProxies());

    const QStringList lines = recorded(QStringLiteral("LINK "));
    ASSERT_EQ(lines.size(), 3);
    const json setup = json::parse(lines.at(0).mid(5).toStdString());
    // Parsing and dumping again must give the same text. Since ordered_json keeps the order of the
    // keys, extra spaces, trailing text or another layout would show up as a difference.
    EXPECT_EQ(QString::fromStdString(setup.dump()), lines.at(0).mid(5));  // nothing but the object
    std::vector<std::string> keys;
    for (const auto& item : setup.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "method", "data"}));
    // An id is the method name, a '#', sixteen digits, an underscore and a counter, for example
    // "setupConfig#1234567890123456_7".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^setupConfig#\\d{16}_\\d+$"))
                    .match(QString::fromStdString(setup["id"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(setup["method"], "setupConfig");
    ASSERT_TRUE(setup["data"].is_string());
    EXPECT_EQ(setup["data"].get<std::string>(), json({{"path", path.toStdString()}}).dump());

    // startListener and getProxies take no arguments, and their requests leave the data key out
    // instead of sending null or an empty string.
    for (int i : {1, 2}) {
        const json line = json::parse(lines.at(i).mid(5).toStdString());
        EXPECT_FALSE(line.contains("data")) << lines.at(i).toStdString();
    }
    const json listener = json::parse(lines.at(1).mid(5).toStdString());
    // For "setupConfig#1234567890123456_7" this keeps "1234567890123456_7". The method name has to
    // go first, because two different names would make the ids differ without any help from the
    // counter.
    const QString a = QString::fromStdString(setup["id"].get<std::string>()).section(QLatin1Char('#'), 1);
    const QString b = QString::fromStdString(listener["id"].get<std::string>()).section(QLatin1Char('#'), 1);
    // The digits before the underscore are equal because the clock stands still, so the inequality
    // below can come from the counter alone.
    EXPECT_EQ(a.section(QLatin1Char('_'), 0, 0), b.section(QLatin1Char('_'), 0, 0));
    EXPECT_NE(a, b);
}

// The record keeps growing across core runs, so the expected counts 1, 2 and 3 are totals and not
// counts per run.
TEST_F(CoreLinkTest, InitClashIsSentOncePerCoreRun)
{
    startCore();
    EXPECT_TRUE(awaitTask(controller().initClash()));
    // The second call is answered from the remembered state: it yields true, yet the record still
    // holds a single initClash line.
    EXPECT_TRUE(awaitTask(controller().initClash()));
    EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"initClash#")).size(), 1);

    awaitTask(controller().stop());
    // stop() has to clear the flag, otherwise the next core would be taken for initialised and
    // would never be sent its home folder.
    EXPECT_FALSE(controller().isInitClashDone());
    startCore();
    EXPECT_TRUE(awaitTask(controller().initClash()));
    EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"initClash#")).size(), 2);

    // A start that replaces a running core without a stop: the new core is initialised too.
    startCore();
    EXPECT_TRUE(awaitTask(controller().initClash()));
    EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"initClash#")).size(), 3);
}

// A core that never answers: each method yields its own default after its own reply time-out.
TEST_F(CoreLinkTest, SilentCoreGivesEachMethodItsDefaultAfterItsTimeout)
{
    // "*" silences the core for all methods. It still connects, so the calls get past the wait for
    // a connection and run into their reply time-outs.
    setSwitch("FAKE_CORE_SILENT", QStringLiteral("*"));
    startCore();
    ManualClock clock;

    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        // The call is stored as a function and made inside the loop. Tasks made here would already
        // be running, and their time-outs would overlap.
        std::function<QCoro::Task<QString>()> call;
        QString expected;
    };
    // Turns a bool, a string or a JSON result into text so that one table can hold all the cases.
    // The branches are if constexpr because a bool and a QString have no dump().
    auto asText = [](auto task) -> QCoro::Task<QString> {
        const auto value = co_await std::move(task);
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
            co_return value ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
            co_return value;
        else
            co_return QString::fromStdString(value.dump());
    };
    const QString probe = CoreController::delayProbeUrl();
    const std::vector<Case> cases = {
        {"initClash", 30s, [&] { return asText(controller().initClash()); }, QStringLiteral("false")},
        {"changeProxy", 3s, [&] { return asText(controller().changeProxy(QStringLiteral("g"), QStringLiteral("p"))); }, QString()},
        {"updateConfig", 30s, [&] { return asText(controller().updateConfig(QStringLiteral("rule"))); }, QString()},
        {"getProxies", 30s, [&] { return asText(controller().getProxies()); }, QStringLiteral("{}")},
        {"asyncTestDelay", 6s, [&] { return asText(controller().asyncTestDelay(QStringLiteral("节点"))); },
         QStringLiteral("{\"name\":\"节点\",\"value\":-1,\"url\":\"%1\"}").arg(probe)},
    };
    // The cases run one after another on the same clock, so each starts with its full time-out
    // still ahead of it.
    for (const Case& c : cases) {
        std::optional<QString> result;
        // The lambda captures nothing and takes what it needs as parameters. Parameters are kept
        // in the coroutine's frame, while captures would die with the temporary lambda at the end
        // of this statement, long before the call resumes.
        [](auto call, std::optional<QString>* out) -> QCoro::Task<> { *out = co_await call(); }(c.call, &result);
        // The clock may move once the request has reached the core. Moving it earlier could use up
        // the time before the wait for the reply has begun.
        ASSERT_TRUE(waitUntil([&] { return recorded(QStringLiteral("LINK {\"id\":\"") + QLatin1String(c.name)).size() == 1; }))
            << c.name;
        // Stops one millisecond short. For changeProxy that is 2999 ms, where the call must still
        // be pending, and the next millisecond completes it.
        clock.advance(c.timeout - 1ms);
        EXPECT_FALSE(result.has_value()) << c.name;
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 1s)) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
    }
    // An initClash that timed out must not count as done.
    EXPECT_FALSE(controller().isInitClashDone());

    // setupConfig and startListener without a reply are failures, not a loaded configuration.
    const QString missing = QStringLiteral("/x");
    // These lambdas are coroutines that capture by reference. The helper below takes the function
    // by value, so its copy, with the captures in it, lives in the helper's frame for as long as
    // the call is suspended.
    for (auto call : {std::function<QCoro::Task<>()>([&]() -> QCoro::Task<> { co_await controller().setupConfig(missing); }),
                      std::function<QCoro::Task<>()>([&]() -> QCoro::Task<> { co_await controller().startListener(); })}) {
        std::optional<QString> error;
        [](auto call, std::optional<QString>* out) -> QCoro::Task<> {
            try {
                co_await call();
                *out = QString();
            } catch (const std::exception& e) {
                *out = QString::fromUtf8(e.what());
            }
        }(call, &error);
        // The condition is never true, so this simply runs the event loop for 100 ms and lets the
        // request go out before the clock jumps. The result is of no interest.
        waitUntil([] { return false; }, 100ms);
        clock.advance(30s);
        ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 1s));
        // The helper stores an empty string when the call returns normally, so a non-empty one
        // proves that it threw.
        EXPECT_FALSE(error->isEmpty());
    }
}

// No core is launched here, so the call never gets as far as sending. It spends its time on the
// wait for a connection, which has a limit of its own, shorter than the 30 s that initClash allows
// for a reply.
TEST_F(CoreLinkTest, CallsWithoutAConnectedCoreGiveTheirDefaultAfterTenSeconds)
{
    // Made before the call, so that the wait is timed by this clock.
    ManualClock clock;
    std::optional<bool> result;
    [](CoreController& c, std::optional<bool>* out) -> QCoro::Task<> { *out = co_await c.initClash(); }(controller(), &result);
    clock.advance(9999ms);
    EXPECT_FALSE(result.has_value());
    clock.advance(1ms);
    // Checked without waitUntil(): advancing the clock fires the timer and resumes the waiting
    // call before advance() returns.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(logs.contains(QStringLiteral("[CoreInterface] Invoke pre initClash timeout")));
}

TEST_F(CoreLinkTest, RejectedConfigurationAndFalseListenerAreFailures)
{
    startCore();
    // The group names a proxy "Gone" while the proxy list is empty. The file is valid YAML, so it
    // is the core that turns it down and not a parser on the way.
    const QString bad = writeFile(QStringLiteral("bad.yaml"),
                                  QStringLiteral("proxies: []\nproxy-groups:\n  - {name: Vemra, type: select, proxies: [Gone]}\n"));
    try {
        awaitTask(controller().setupConfig(bad));
        FAIL() << "a rejected configuration must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("核心加载配置失败: proxy group[0] Vemra: proxy 'Gone' not found"));
    }
    // Nothing is loaded, so the core has nothing to listen with.
    EXPECT_THROW(awaitTask(controller().startListener()), std::runtime_error);
}

TEST_F(CoreLinkTest, UnreadableLinesAndWrongTypesAreLoggedAndDropped)
{
    setSwitch("FAKE_CORE_GARBAGE", QStringLiteral("1"));
    // Both replies are valid JSON of the wrong type: initClash expects a bool and gets a string,
    // getProxies expects an object and gets an array.
    setSwitch("FAKE_CORE_REPLIES", QStringLiteral(R"({"initClash": "yes", "getProxies": [1]})"));
    startCore();
    // The garbage lines come before each reply; the reply itself still completes its call.
    EXPECT_EQ(awaitTask(controller().changeProxy(QStringLiteral("g"), QStringLiteral("p"))),
              QStringLiteral("group g not found"));
    // A lower bound, so the test does not depend on the exact number of bad lines that the fake
    // core sends.
    EXPECT_TRUE(logs.count(QStringLiteral("[DesktopCoreService] 解析响应失败: ")) >= 5);
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 解析事件失败: ")));

    // A reply whose data is not what the caller expects gives the default.
    EXPECT_FALSE(awaitTask(controller().initClash()));
    EXPECT_EQ(awaitTask(controller().getProxies()), json::object());
    // One for the string given to initClash and one for the array given to getProxies. The garbage
    // lines are logged under other messages and do not count here.
    EXPECT_EQ(logs.count(QStringLiteral("[DesktopCoreService] 处理响应失败: ")), 2);
}

TEST_F(CoreLinkTest, EventsAreLoggedExceptDelayAndLoaded)
{
    // The core sends these by itself, with no request from the client, so the signal is connected
    // before startCore() to miss none of them.
    setSwitch("FAKE_CORE_EVENTS", QStringLiteral(R"(["loaded", "delay", "started"])"));
    QStringList seen;
    QObject listener;  // the connection ends with the test
    QObject::connect(&service(), &DesktopCoreService::coreEvent, &listener,
                     [&seen](const CoreEvent& event) { seen << event.type; });
    startCore();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    // All three events reach the signal in the order sent. The exception for "loaded" and "delay"
    // concerns the log and nothing else.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("loaded"), QStringLiteral("delay"), QStringLiteral("started")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 核心事件: started")));
    EXPECT_FALSE(logs.contains(QStringLiteral("核心事件: loaded")));
    EXPECT_FALSE(logs.contains(QStringLiteral("核心事件: delay")));
}

TEST_F(CoreLinkTest, LateRepliesAreDroppedSilently)
{
    // The delay is real time in the child process, which the ManualClock does not touch. The
    // client's 3 s can therefore pass while the reply is still on its way.
    setSwitch("FAKE_CORE_REPLY_DELAY_MS", QStringLiteral("300"));
    startCore();
    ManualClock clock;
    std::optional<QString> result;
    [](CoreController& c, std::optional<QString>* out) -> QCoro::Task<> {
        // Named locals live in the coroutine's frame, so both strings last until the call has
        // ended.
        const QString group = QStringLiteral("g");
        const QString proxy = QStringLiteral("p");
        *out = co_await c.changeProxy(group, proxy);
    }(controller(), &result);
    ASSERT_TRUE(waitUntil([&] { return recorded(QStringLiteral("LINK ")).size() == 1; }));
    clock.advance(3s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QString());
    // Marks the end of the log, so that the loop below looks just at lines written after the
    // time-out.
    const int before = static_cast<int>(logs.lines().size());
    spinFor(500ms);  // the late reply arrives and goes nowhere
    for (int i = before; i < logs.lines().size(); ++i)
        EXPECT_FALSE(logs.lines().at(i).startsWith(QStringLiteral("[DesktopCoreService]"))) << logs.lines().at(i).toStdString();
}

TEST_F(CoreLinkTest, StopEndsWaitingCallsAtOnceWithTheirDefaults)
{
    // There is no ManualClock in this test. The time-outs run in real time, and a silent core
    // makes sure that nothing but stop() can end the calls early.
    setSwitch("FAKE_CORE_SILENT", QStringLiteral("*"));
    startCore();
    std::optional<bool> init;
    std::optional<QString> change;
    std::optional<json> groups;
    [](CoreController& c, auto* out) -> QCoro::Task<> { *out = co_await c.initClash(); }(controller(), &init);
    [](CoreController& c, auto* out) -> QCoro::Task<> {
        const QString group = QStringLiteral("g");
        const QString proxy = QStringLiteral("p");
        *out = co_await c.changeProxy(group, proxy);
    }(controller(), &change);
    [](CoreController& c, auto* out) -> QCoro::Task<> { *out = co_await c.getProxies(); }(controller(), &groups);
    // All three requests must be with the core before the stop, or a call might still be waiting
    // to send and the test would cover another path.
    ASSERT_TRUE(waitUntil([&] { return recorded(QStringLiteral("LINK ")).size() == 3; }));

    awaitTask(controller().stop());
    // At once, not after their time-outs (3 s and 30 s).
    ASSERT_TRUE(waitUntil([&] { return init && change && groups; }, 200ms));
    EXPECT_FALSE(*init);
    EXPECT_EQ(*change, QString());
    EXPECT_EQ(*groups, json::object());
    EXPECT_FALSE(service().hasProcess());
    EXPECT_FALSE(awaitTask(controller().isConnected()));
}

TEST_F(CoreLinkTest, ACoreThatClosesTheLinkIsReportedAsACrashOnce)
{
    // The core closes the link after one request: initClash still gets its reply, and the close
    // comes after it.
    setSwitch("FAKE_CORE_CLOSE_AFTER", QStringLiteral("1"));
    startCore();
    EXPECT_TRUE(awaitTask(controller().initClash()));
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("核心事件: crash")); }));
    // Counted and not just looked for, because a second report of the same loss would otherwise go
    // unnoticed.
    EXPECT_EQ(logs.count(QStringLiteral("[DesktopCoreService] 核心进程断开连接")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("[DesktopCoreService] 核心事件: crash")), 1);
    // The connection signal stays completed until the next stop or launch.
    EXPECT_TRUE(awaitTask(controller().isConnected()));
    // Writing to the closed link fails the call.
    EXPECT_THROW(awaitTask(controller().getProxies()), std::runtime_error);
}

// Only the core that a launch waits for may connect; any other local connection is closed at once.
TEST_F(CoreLinkTest, ConnectionsThatNoLaunchWaitsForAreClosed)
{
    // The service listens before any launch, so a port is there to connect to even with no core
    // running.
    const quint16 port = service().serverPort();
    auto connectAndExpectClose = [port] {
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        // Connecting succeeds even for an unwanted peer, because the system completes the TCP
        // handshake for a listening port. The refusal shows afterwards, when the service closes
        // the socket.
        EXPECT_TRUE(intruder.waitForConnected(2000));
        return waitUntil([&] { return intruder.state() == QAbstractSocket::UnconnectedState; }, 2s);
    };

    EXPECT_TRUE(connectAndExpectClose());  // before any launch
    EXPECT_FALSE(awaitTask(controller().isConnected()));

    startCore();
    EXPECT_TRUE(connectAndExpectClose());  // a second connection beside the core
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] ⚠️ 拒绝非预期的连接")));
    // The core's link is untouched.
    EXPECT_EQ(awaitTask(controller().updateConfig(QStringLiteral("rule"))), QStringLiteral("no configuration loaded"));
}

// A local process that connects to the link while a launch waits is not the core, whatever it sends:
// only the process that the launch started is taken. Here the fake core waits for a gate file before it
// connects, so that this test process and then a second copy of the core program (started by no launch)
// both come first.
TEST_F(CoreLinkTest, ProcessesThatRaceTheCoreAreRefusedAndTheLaunchWaitsForItsCore)
{
    // The file does not exist yet. The core is started but holds back its connection until the
    // test creates it.
    const QString gate = folders.root() + QStringLiteral("/core-may-connect");
    setSwitch("FAKE_CORE_CONNECT_WHEN", gate);
    // Success and failure are kept apart, so that the test can show that the launch has neither
    // finished nor failed while others are refused.
    std::optional<QString> started;
    std::optional<QString> failure;
    [](CoreController& c, std::optional<QString>* out, std::optional<QString>* failed) -> QCoro::Task<> {
        try {
            *out = co_await c.start();
        } catch (const std::exception& e) {
            *failed = QString::fromUtf8(e.what());
        }
    }(controller(), &started, &failure);
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[DesktopCoreService] 等待核心进程连接...")); }));
    ASSERT_TRUE(service().hasProcess());
    const quint16 port = service().serverPort();
    const QString refused = QStringLiteral("[DesktopCoreService] ⚠️ 拒绝非核心进程的连接");

    // This test process, speaking the link as a core would.
    QTcpSocket racer;
    racer.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(racer.waitForConnected(2000));
    // A well-formed event line. Had the client read it, the log would hold an event named "racer",
    // which the end of the test rules out.
    racer.write(R"({"id":"","method":"event","data":{"type":"racer"}})" "\n");
    ASSERT_TRUE(waitUntil([&] { return racer.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(racer.readAll(), QByteArray());  // nothing was sent to it
    EXPECT_EQ(logs.count(refused), 1);

    // Another process of the core's own program, which no launch started.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this the second copy would wait for the gate as well and never come first. The
    // record variable goes too, so that this copy does not write into the record that the test
    // counts.
    environment.remove(QStringLiteral("FAKE_CORE_CONNECT_WHEN"));
    environment.remove(QStringLiteral("FAKE_CORE_RECORD"));
    QProcess other;
    other.setProcessEnvironment(environment);
    // Started by a plain QProcess and not by the service, with the same program and the right
    // port. What tells it from the expected core is which process it is.
    other.start(DesktopCoreService::corePath(), {QString::number(port)});
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return logs.count(refused) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return other.state() == QProcess::NotRunning; }));  // it ends when refused
    EXPECT_FALSE(started.has_value());
    EXPECT_FALSE(failure.has_value());
    EXPECT_FALSE(service().isConnected());

    // The core that the launch started connects and is taken.
    QFile(gate).open(QIODevice::WriteOnly);
    // Waits for either outcome, so a failed launch is reported with its message and not as an
    // expired wait.
    ASSERT_TRUE(waitUntil([&] { return started.has_value() || failure.has_value(); }));
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    EXPECT_EQ(*started, QString());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 核心进程已启动并连接成功")));
    EXPECT_TRUE(awaitTask(controller().initClash()));
    EXPECT_EQ(recorded(QStringLiteral("LINK {\"id\":\"initClash#")).size(), 1);
    EXPECT_FALSE(logs.contains(QStringLiteral("核心事件: racer")));
    EXPECT_EQ(logs.count(refused), 2);
}

}  // namespace
}  // namespace app::test
