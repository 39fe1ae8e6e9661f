// The core process: its name and folders, the stale-core kill, the 15 s connect-back wait, the exit
// watch with its antivirus warning, and its output.

#include "core_fixture.h"

#include "common/manual_clock.h"
#include "proxy/core_warning_stream.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>


namespace app::test {
namespace {

using namespace std::chrono_literals;

// A process that runs (not ended, not a zombie waiting to be reaped).
bool processAlive(qint64 pid)
{
    // Linux describes a process in this file, and the file is gone once the process has been
    // reaped. Failing to open it therefore means that the process has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    // The program name stands in parentheses and may itself contain spaces or a ')', so the text
    // after the last ')' is taken. "12 (core) S 1" gives "S 1", which begins with the state
    // letter.
    const QString state = QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), -1).trimmed();
    // Z is a zombie and X a dead process. A killed child stays a zombie until its parent collects
    // it, and must already count as ended here.
    return !state.startsWith(QLatin1Char('Z')) && !state.startsWith(QLatin1Char('X'));
}

// The label is the last part but one: "a.b.c.d" gives "c" and "pendrix.app" gives "pendrix". Where
// that part is "io" or "dev", in either case of letters, the last part is taken instead, so
// "dev.tool" gives "tool". A name without dots is its own label, and an empty one stays empty.
TEST(CoreNames, LabelFromTheIdentifier)
{
    const struct {
        const char* identifier;
        const char* label;
    } cases[] = {
        {"com.pendrix.app", "pendrix"}, {"a.b.c.d", "c"},       {"io.pendrix", "pendrix"}, {"IO.pendrix", "pendrix"},
        {"dev.tool", "tool"},           {"pendrix.app", "pendrix"}, {"pendrix", "pendrix"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopCoreService::coreAppLabel(QString::fromUtf8(c.identifier)), QString::fromUtf8(c.label)) << c.identifier;
}

TEST(CoreNames, ExecutableNameByArchitecture)
{
    // The label is put into lower case with a capital first letter, so "PENDRIX" becomes
    // "Pendrix". Identifiers that yield no label, such as "" and "..", fall back to "Vemra". The
    // suffix "_arm64" depends on the architecture alone, whatever its case.
    const struct {
        const char* identifier;
        const char* architecture;  // nullptr: unset
        const char* name;
    } cases[] = {
        {"com.pendrix.app", "ARM64", "PendrixCore_arm64.exe"}, {"com.pendrix.app", "arm64", "PendrixCore_arm64.exe"},
        {"com.pendrix.app", "AMD64", "PendrixCore.exe"},       {"com.pendrix.app", "x86", "PendrixCore.exe"},
        {"com.pendrix.app", nullptr, "PendrixCore.exe"},       {"com.PENDRIX.app", "AMD64", "PendrixCore.exe"},
        {"", "AMD64", "VemraCore.exe"},                         {"..", "ARM64", "VemraCore_arm64.exe"},
    };
    for (const auto& c : cases) {
        // cpuArchitecture() reads this variable at the time of the call, so it is set or removed
        // anew for each row.
        if (c.architecture)
            qputenv("PROCESSOR_ARCHITECTURE", c.architecture);
        else
            qunsetenv("PROCESSOR_ARCHITECTURE");
        EXPECT_EQ(DesktopCoreService::coreExecutableName(QString::fromUtf8(c.identifier), DesktopCoreService::cpuArchitecture()),
                  QString::fromUtf8(c.name))
            << c.identifier << " " << (c.architecture ? c.architecture : "(unset)");
    }
    // Clears what the last row left, both for the check below and for the tests that follow in
    // this process.
    qunsetenv("PROCESSOR_ARCHITECTURE");
    // Without arguments the function uses the application's own identifier and the current
    // architecture.
    EXPECT_EQ(DesktopCoreService::coreExecutableName(), QStringLiteral("PendrixCore.exe"));
}

TEST_F(CoreFixture, CorePathIsBesideTheHostAndTheHomeIsCreated)
{
    EXPECT_EQ(DesktopCoreService::corePath(), binDir() + QStringLiteral("/PendrixCore"));
    EXPECT_TRUE(QFileInfo(DesktopCoreService::corePath()).isExecutable());
    // The folder is removed first, so that its presence at the end proves that coreHomeDir()
    // created it.
    QDir(folders.coreHome()).removeRecursively();
    EXPECT_EQ(DesktopCoreService::coreHomeDir(), folders.home() + QStringLiteral("/.config/mihomo"));
    EXPECT_TRUE(QFileInfo(folders.coreHome()).isDir());
}

TEST_F(CoreFixture, MissingExecutableFailsTheStart)
{
    // Points the executable folder at the test's root, where there is no core program, while the
    // home folder stays as it was.
    StandardPaths::Overrides overrides;
    overrides.home = folders.home();
    overrides.executableDir = folders.root();
    StandardPaths::setOverrides(overrides);
    const QString path = folders.root() + QStringLiteral("/PendrixCore");
    try {
        awaitTask(controller().start());
        FAIL() << "start must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("核心二进制文件不存在: ") + path);
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 启动核心进程失败: 核心二进制文件不存在: ") + path));
    // Not even the tool that clears stale cores was run: the check for the program comes before
    // anything is started.
    EXPECT_TRUE(launcher.launches().isEmpty());
}

TEST_F(CoreFixture, StaleCoresAreKilledByNameAndOnlyAKillCostsTheSettleWait)
{
    ManualClock clock;
    // Exit 0: a stale core was killed, and the launch waits 200 ms before it starts the new one.
    launcher.runResult = [](const QString&, const QStringList&) {
        ProcessResult result;
        // Whether the tool ran at all is kept apart from its exit code. A result with started left
        // at its default stands for a tool that could not run, as the end of this test uses it.
        result.started = true;
        result.exitCode = 0;
        return result;
    };
    std::optional<QString> started;
    [](CoreController& c, std::optional<QString>* out) -> QCoro::Task<> { *out = co_await c.start(); }(controller(), &started);
    // The kill has been reported and the settle wait is about to begin. The clock stands still, so
    // the new core cannot start before the checks below are done.
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("✅ 已清理残留核心进程")); }));
    const QList<RecordedLaunch> kills = launcher.launchesOf(QStringLiteral("pkill"));
    ASSERT_EQ(kills.size(), 1);
    EXPECT_EQ(kills.at(0).arguments.mid(0, 1), QStringList{QStringLiteral("-KILL")});
    // The pattern names this very core program: its command line matches, another folder's core does not.
    const QRegularExpression pattern(kills.at(0).arguments.last());
    const QString path = DesktopCoreService::corePath();
    EXPECT_TRUE(pattern.match(path + QStringLiteral(" 41655")).hasMatch());
    EXPECT_TRUE(pattern.match(path).hasMatch());
    EXPECT_FALSE(pattern.match(QStringLiteral("/elsewhere/PendrixCore 41655")).hasMatch());
    EXPECT_FALSE(pattern.match(path + QStringLiteral("2 41655")).hasMatch());
    EXPECT_FALSE(pattern.match(QStringLiteral("/usr/bin/less ") + path).hasMatch());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 🔧 检查并清理残留进程: PendrixCore")));
    // 199 ms is one short of the settle wait, so no core may be started yet. The next millisecond
    // makes it 200 and the launch goes on.
    clock.advance(199ms);
    EXPECT_EQ(launcher.launchesOf(DesktopCoreService::corePath()).size(), 0);
    clock.advance(1ms);
    EXPECT_EQ(launcher.launchesOf(DesktopCoreService::corePath()).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    EXPECT_EQ(*started, QString());

    // A kill tool that cannot run is logged and ignored.
    launcher.runResult = [](const QString&, const QStringList&) { return ProcessResult(); };
    // Called directly, without a launch around it. awaitTask() would pass on an exception, so
    // coming back from here shows that the error stayed inside.
    awaitTask(service().killStaleCore(DesktopCoreService::corePath()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] ⚠️ 清理残留进程时出错: ")));
}

TEST_F(CoreFixture, ACoreThatNeverConnectsIsKilledAfterFifteenSecondsAndTheNextStartIsFresh)
{
    // The core runs but never connects, which leaves the time-out as the one way for the launch to
    // end.
    setSwitch("FAKE_CORE_NO_CONNECT", QStringLiteral("1"));
    ManualClock clock;
    std::optional<QString> error;
    [](CoreController& c, std::optional<QString>* out) -> QCoro::Task<> {
        try {
            co_await c.start();
            *out = QString();
        } catch (const std::exception& e) {
            *out = QString::fromUtf8(e.what());
        }
    }(controller(), &error);
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("等待核心进程连接...")); }));
    // Read while the launch still waits, because the service drops its process handle when the
    // launch fails.
    const qint64 first = service().processId();
    // The process must have been seen alive, or its absence at the end would prove nothing about
    // the kill.
    ASSERT_TRUE(waitUntil([&] { return processAlive(first); }));
    clock.advance(14999ms);
    EXPECT_FALSE(error.has_value());
    // 14999 ms and this one make the full 15 s.
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, QStringLiteral("核心进程连接超时"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 核心进程连接超时")));
    EXPECT_FALSE(service().hasProcess());
    // The kill acts on a real process, which takes real time to go, so this is waited for and not
    // checked at once.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(first); }));

    // A child gets the environment as it is when started, so the next core connects normally once
    // the switch is gone.
    qunsetenv("FAKE_CORE_NO_CONNECT");
    startCore();
    EXPECT_NE(service().processId(), first);
    // The launch that failed and the one that worked, with no hidden retry between them.
    EXPECT_EQ(launcher.launchesOf(DesktopCoreService::corePath()).size(), 2);
}

TEST_F(CoreFixture, StartingTwiceStopsTheFirstCoreAndItsLink)
{
    startCore();
    // Kept for later, since the second start replaces the process that the service knows.
    const qint64 first = service().processId();
    startCore();
    EXPECT_NE(service().processId(), first);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(first); }));
    // This text is the new core's own answer, so it proves that requests reach the second core and
    // that the link did not stay with the first.
    EXPECT_EQ(awaitTask(controller().updateConfig(QStringLiteral("rule"))), QStringLiteral("no configuration loaded"));
    // The core we killed ourselves is no blocked core.
    EXPECT_FALSE(logs.contains(QStringLiteral("检测到核心进程快速崩溃")));
}

// A non-zero exit less than 500 ms after the start raises the antivirus warning; later, or with code 0,
// it does not. The clock stands still, so the run time is exactly what the test sets.
TEST_F(CoreFixture, QuickErrorExitRaisesTheAntivirusWarning)
{
    // The rows sit on both sides of the limit: 499 ms warns and 500 ms does not. Code 0 stays
    // quiet even after 10 ms, and code 3 at 0 ms shows that codes other than 1 count as well.
    const struct {
        int code;
        int runMs;
        bool warns;
    } cases[] = {{1, 499, true}, {1, 500, false}, {0, 10, false}, {3, 0, true}};
    for (const auto& c : cases) {
        setSwitch("FAKE_CORE_EXIT_CODE", QString::number(c.code));
        // The core exits once it has answered the first request: after its link was taken, whatever the load.
        setSwitch("FAKE_CORE_EXIT_AFTER_REQUEST", QStringLiteral("1"));
        setSwitch("FAKE_CORE_EXIT_AFTER_MS", QStringLiteral("0"));
        ManualClock clock;
        QList<CoreWarning> warnings;
        QStringList events;
        // Owns both connections below. The stream and the service outlive a round, so without it
        // their signals would still write to lists that are already gone.
        QObject guard;
        QObject::connect(&CoreWarningStream::instance(), &CoreWarningStream::warning, &guard,
                         [&warnings](const CoreWarning& w) { warnings << w; });
        QObject::connect(&service(), &DesktopCoreService::coreEvent, &guard,
                         [&events](const CoreEvent& e) { events << e.type; });
        // Without this the exit line of the previous round would satisfy the wait below before the
        // new core has ended.
        logs.clear();
        startCore();
        // Sets the whole run time: the clock has stood still since the start of the core and does
        // not move again before its exit.
        clock.advance(std::chrono::milliseconds(c.runMs));
        awaitTask(controller().getProxies());  // answered, then the core exits
        ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("核心进程退出")); }));
        EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 核心进程退出，退出码: %1, 运行时长: %2ms").arg(c.code).arg(c.runMs)));
        if (c.warns) {
            // An assertion that ends the test, because the next lines read the first element and
            // need it to exist.
            ASSERT_EQ(warnings.size(), 1) << c.code << "/" << c.runMs;
            EXPECT_EQ(warnings.at(0).type, CoreWarningType::antivirusBlocked);
            // Comparing the dumped text checks the order of the keys as well as their values.
            EXPECT_EQ(warnings.at(0).data.dump(),
                      (nlohmann::ordered_json{{"corePath", DesktopCoreService::corePath().toStdString()},
                                              {"exitCode", c.code},
                                              {"elapsedMs", c.runMs}})
                          .dump());
            EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] ⚠️ 检测到核心进程快速崩溃，可能被杀毒软件拦截")));
            EXPECT_TRUE(events.contains(QStringLiteral("antivirus_blocked")));
            EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 核心事件: antivirus_blocked")));
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << c.code << "/" << c.runMs;
            EXPECT_FALSE(events.contains(QStringLiteral("antivirus_blocked")));
        }
        // The exit watch leaves the process handle and the link alone.
        EXPECT_TRUE(service().hasProcess());
        // Ends the round in a known state, because an exit by itself leaves the service holding
        // the process handle.
        awaitTask(controller().stop());
    }
}

// A core blocked at once exits before it connects: the warning comes while the launch still waits,
// and the launch itself ends in the connect-back time-out.
TEST_F(CoreFixture, ACoreThatDiesAtOnceWarnsAndTheLaunchTimesOut)
{
    // No switch delays the exit here, so the core ends before it has connected.
    setSwitch("FAKE_CORE_EXIT_CODE", QStringLiteral("1"));
    ManualClock clock;
    QList<CoreWarning> warnings;
    QObject guard;
    QObject::connect(&CoreWarningStream::instance(), &CoreWarningStream::warning, &guard,
                     [&warnings](const CoreWarning& w) { warnings << w; });
    std::optional<QString> error;
    [](CoreController& c, std::optional<QString>* out) -> QCoro::Task<> {
        try {
            co_await c.start();
            *out = QString();
        } catch (const std::exception& e) {
            *out = QString::fromUtf8(e.what());
        }
    }(controller(), &error);
    // The clock has not moved, so the warning depends on the exit alone and not on the launch's
    // time-out.
    ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings.at(0).data["exitCode"], 1);
    EXPECT_EQ(warnings.at(0).corePath(), DesktopCoreService::corePath());
    // The early exit does not cut the launch short: it still waits for a connection after the
    // warning has been given.
    EXPECT_FALSE(error.has_value());
    clock.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, QStringLiteral("核心进程连接超时"));
}

TEST_F(CoreFixture, CoreOutputIsLoggedExceptTheLazyHealthCheckLine)
{
    // Two lines on standard output, one to be logged and one to be left out.
    setSwitch("FAKE_CORE_STDOUT", QStringLiteral("core says hello\nSkip once health check because we are lazy"));
    setSwitch("FAKE_CORE_STDERR", QStringLiteral("core complains"));
    startCore();
    // The two streams are separate pipes with no fixed order between them, so each is waited for
    // on its own.
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[Core stderr] core complains")); }));
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[Core stdout] core says hello")); }));
    EXPECT_FALSE(logs.contains(QStringLiteral("lazy")));
}

// The stand-in for taskkill really ends processes of the executable's name (a name of its own here, so
// that no other core is touched), and says so by its exit code.
TEST_F(CoreFixture, StaleCoreStandInKillsProcessesOfThatName)
{
    // The fixture's launcher answers with prepared results. Here the kill tool has to run for
    // real, or no process would end.
    ProcessLauncher::setInstance(nullptr);  // the real launcher
    // The process id makes the name unique, so that test runs side by side do not kill each
    // other's copies.
    const QString name = QStringLiteral("StaleCore%1").arg(QCoreApplication::applicationPid());
    const QString copy = folders.root() + QLatin1Char('/') + name;
    ASSERT_TRUE(QFile::copy(DesktopCoreService::corePath(), copy));
    QProcess stale;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the copy running without a link, so the port number 1 given below is never used.
    environment.insert(QStringLiteral("FAKE_CORE_NO_CONNECT"), QStringLiteral("1"));
    stale.setProcessEnvironment(environment);
    stale.start(copy, {QStringLiteral("1")});
    ASSERT_TRUE(stale.waitForStarted());

    awaitTask(service().killStaleCore(copy));
    // The copy is a child of this test, so QProcess notices its end once the event loop runs.
    EXPECT_TRUE(waitUntil([&] { return stale.state() == QProcess::NotRunning; }, 2s));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] ✅ 已清理残留核心进程")));

    // The same call again, now with nothing to kill. It must report that no stale core was found
    // and not claim another kill.
    awaitTask(service().killStaleCore(copy));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DesktopCoreService] 📝 无残留核心进程需要清理")));
    // Puts the fixture's launcher back in place before the fixture is taken down.
    ProcessLauncher::setInstance(&launcher);
}

}  // namespace
}  // namespace app::test
