/*
 * Tests the thin layer between the application and the system: version and path texts, stored
 * preferences, child processes, link opening, the clock and the web engine's start condition.
 * Several of these are process-wide, so a test that swaps a handler, a clock or the environment
 * does so for everything that uses it. Some process tests start real programs by Unix paths.
 */
#include "common/manual_clock.h"
#include "common/sandbox_switch.h"
#include "common/test_support.h"
#include "fakes/recording_process_launcher.h"
#include "platform/app_info.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/process_end.h"
#include "platform/process_launcher.h"
#include "platform/standard_paths.h"
#include "platform/url_launcher.h"
#include "platform/web_engine_gate.h"

#include <QFile>

#include <thread>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

TEST(AppInfo, VersionTextSplitsAtFirstPlus)
{
    struct Case { const char* text; const char* version; const char* build; };
    // Only the first plus divides the text: "2.0+7+x" gives version 2.0 and build 7+x. Without a
    // plus the build is empty.
    for (const Case& c : {Case{"1.25.0", "1.25.0", ""}, Case{"1.25.0+42", "1.25.0", "42"}, Case{"2.0+7+x", "2.0", "7+x"}}) {
        const AppInfo info = AppInfo::fromVersionText("pendrix", QString::fromLatin1(c.text), "Co", "T");
        EXPECT_EQ(info.version, QString::fromLatin1(c.version)) << c.text;
        EXPECT_EQ(info.buildNumber, QString::fromLatin1(c.build)) << c.text;
    }
    EXPECT_EQ(AppInfo::appLabel(), QStringLiteral("pendrix"));
    EXPECT_EQ(AppInfo::current().name, QStringLiteral("pendrix"));
}

TEST(StandardPaths, CoreHomeFollowsProfileElseHome)
{
    // A path override left in force could hide the environment lookup tested here.
    StandardPaths::clearOverrides();
    qputenv("USERPROFILE", "/profiles/u1");
    EXPECT_EQ(StandardPaths::coreHome(), QStringLiteral("/profiles/u1/.config/mihomo"));
    // With the variable gone the home directory is the fallback; the path is looked up again on
    // each call, not kept from the first.
    qunsetenv("USERPROFILE");
    EXPECT_EQ(StandardPaths::coreHome(), QDir::homePath() + QStringLiteral("/.config/mihomo"));
    EXPECT_TRUE(StandardPaths::applicationSupport().endsWith(QStringLiteral("/Larkvale/pendrix")));
}

class PreferencesTest : public test::AppTest {};

TEST_F(PreferencesTest, ValuesSurviveARestartAndKeepTheirTypes)
{
    auto& prefs = Preferences::instance();
    prefs.setBool(QStringLiteral("remember_password"), true);
    prefs.setString(QStringLiteral("detected_user_region"), QStringLiteral("china"));
    // This value doesn't fit in 32 bits, so it also checks that integers are kept at 64.
    prefs.setInt(QStringLiteral("geodata_last_check_time"), 1767225600000);
    // Stands for the restart: the values have to come back from the file, so the setters must have
    // stored them by now.
    prefs.reload();
    EXPECT_EQ(prefs.getBool(QStringLiteral("remember_password")), true);
    EXPECT_EQ(prefs.getString(QStringLiteral("detected_user_region")), QStringLiteral("china"));
    EXPECT_EQ(prefs.getInt(QStringLiteral("geodata_last_check_time")), 1767225600000);
    // A value of another type reads as absent.
    EXPECT_FALSE(prefs.getBool(QStringLiteral("detected_user_region")).has_value());
    prefs.remove(QStringLiteral("remember_password"));
    prefs.reload();
    EXPECT_FALSE(prefs.contains(QStringLiteral("remember_password")));
}

TEST_F(PreferencesTest, UnreadableFileStartsEmptyWithoutCrashing)
{
    QFile file(Preferences::instance().filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Cut-off JSON, which reload has to take as an empty store.
    file.write("{not json");
    file.close();
    Preferences::instance().reload();
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("x")));
    // The broken file must not block later writes: this value has to replace it and survive the
    // next reload.
    Preferences::instance().setString(QStringLiteral("x"), QStringLiteral("y"));
    Preferences::instance().reload();
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("x")), QStringLiteral("y"));
}

TEST(ProcessLauncher, RunsAProgramWithItsArgumentsUntouched)
{
    // The argument reaches the program as one word, shell characters and all.
    const ProcessResult result = test::awaitTask(
        ProcessLauncher::instance().run(QStringLiteral("/bin/echo"), {QStringLiteral("a b; rm -rf /tmp/x $(id)")}, 5s));
    // Had a shell read the argument, the semicolon would have ended the echo command and $(id)
    // would have been replaced. The newline in the expected output is echo's own.
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QByteArray("a b; rm -rf /tmp/x $(id)\n"));

    // A program that can't be started completes the task with started false, so callers must look
    // at that before the exit code.
    const ProcessResult missing = test::awaitTask(ProcessLauncher::instance().run(QStringLiteral("/nonexistent/prog"), {}, 2s));
    EXPECT_FALSE(missing.started);
}

TEST(ProcessLauncher, LongRunningChildGivesLinesAndCanBeKilled)
{
    // The sleep keeps the shell alive after its two lines, so the output must arrive while the
    // child still runs.
    auto child = ProcessLauncher::instance().start(QStringLiteral("/bin/sh"),
                                                   {QStringLiteral("-c"), QStringLiteral("echo one; echo two; sleep 30")});
    QStringList lines;
    QObject::connect(child.get(), &ChildProcess::standardOutputLine, [&](const QString& l) { lines << l; });
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 2; }, 5s));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_TRUE(child->isRunning());
    child->kill();
    // The end of the child is awaited before isRunning is asked again, as kill alone does not
    // promise that it is already gone.
    EXPECT_TRUE(test::awaitTask(child->waitForFinished(5s)));
    EXPECT_FALSE(child->isRunning());
}

TEST(ProcessLauncher, AnotherThreadKillsEveryRunningChildAtOnce)
{
    // The end of a process whose GUI thread does not answer: its children go from the watcher's thread.
    auto first = ProcessLauncher::instance().start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    auto second = ProcessLauncher::instance().start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(first->isRunning());
    ASSERT_TRUE(second->isRunning());
    // The join blocks this thread until the call returns, so the killing can't rely on this
    // thread's event loop. The waits below then let each child object learn of its end.
    std::thread([] { killChildProcessesNow(); }).join();
    EXPECT_TRUE(test::awaitTask(first->waitForFinished(5s)));
    EXPECT_TRUE(test::awaitTask(second->waitForFinished(5s)));
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(second->isRunning());
}

TEST(ProcessLauncher, RecordingFakeKeepsProgramAndArguments)
{
    // While it exists the recorder answers for ProcessLauncher::instance(), so the command below
    // is noted and not run.
    test::RecordingProcessLauncher recorder;
    test::awaitTask(ProcessLauncher::instance().run(QStringLiteral("reg"), {QStringLiteral("add"), QStringLiteral("HKCU\\X")}, 1s));
    ASSERT_EQ(recorder.launches().size(), 1);
    EXPECT_EQ(recorder.launches()[0].program, QStringLiteral("reg"));
    EXPECT_EQ(recorder.launches()[0].arguments, (QStringList{QStringLiteral("add"), QStringLiteral("HKCU\\X")}));
}

TEST(UrlLauncher, OpensOnlyWebLinks)
{
    QList<QUrl> opened;
    UrlLauncher::setHandler([&](const QUrl& url) { opened << url; return true; });
    struct Case { const char* url; bool opens; };
    for (const Case& c : {Case{"https://example.com/pay", true}, Case{"http://example.com", true}, Case{"HTTPS://EXAMPLE.COM", true},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"ms-settings:proxy", false},
                          Case{"https://", false}}) {
        EXPECT_EQ(UrlLauncher::open(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
    }
    // Three of the seven links are accepted; the refused ones must not reach the handler at all.
    EXPECT_EQ(opened.size(), 3);
    // The handler refers to the local list, so it has to go before the test ends.
    UrlLauncher::setHandler(nullptr);
}

TEST(ManualClock, SleepsAndTimersFireOnlyWhenTimeMoves)
{
    // Takes the place of Clock::instance(), so the sleep and the timer below move only with
    // advance.
    test::ManualClock clock;
    bool woke = false;
    // Kept in a named variable because the coroutine reads its captures from the lambda object
    // after it wakes; a temporary would be gone by then.
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await Clock::instance().sleep(10s);
        woke = true;
    };
    sleeper();
    auto repeating = Clock::instance().createTimer();
    int ticks = 0;
    QObject::connect(repeating.get(), &ClockTimer::timeout, [&] { ++ticks; });
    repeating->start(3s, false);

    // A 3 s repeating timer fires at 3, 6 and 9 s within this step, hence three ticks, while the
    // 10 s sleep has 1 s left.
    clock.advance(9s);
    EXPECT_FALSE(woke);
    EXPECT_EQ(ticks, 3);
    clock.advance(1s);
    EXPECT_TRUE(woke);
    // The manual clock starts at 10:00:00 on a fixed day, and 9 s plus 1 s have passed.
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 15), QTime(10, 0, 10), Qt::LocalTime));
}

TEST(WebEngineGate, AsRootTheEngineStartsOnlyWithItsSandboxSwitchedOff)
{
    struct Case { const char* name; bool root; bool disableSet; const char* flags; bool mayStart; };
    // The switch counts only as a whole word among the flags: a double space before it does no
    // harm, but --no-sandboxes and --foo=--no-sandbox don't match.
    const Case cases[] = {
        {"not root", false, false, "", true},
        {"root, no switch", true, false, "", false},
        {"root, variable set", true, true, "", true},
        {"root, --no-sandbox among the flags", true, false, "--disable-gpu  --no-sandbox", true},
        {"root, other flags only", true, false, "--disable-gpu --no-sandboxes", false},
        {"root, the switch as a value of another flag", true, false, "--foo=--no-sandbox", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebEngineGate::mayStart(c.root, c.disableSet, QByteArray(c.flags)), c.mayStart) << c.name;
}

TEST(WebEngineGate, ThisProcessFollowsItsEnvironment)
{
    using test::ScopedSandboxSwitches;
    {
        ScopedSandboxSwitches none(std::nullopt, std::nullopt);
        // The expected value depends on who runs the tests: without either switch, root is refused
        // and other users may start.
        EXPECT_EQ(WebEngineGate::mayStart(), !ScopedSandboxSwitches::runsAsRoot());
    }
    {
        // The first argument is the variable and the second the flags; either one alone is enough,
        // whoever runs the tests.
        ScopedSandboxSwitches off(QByteArray("1"), std::nullopt);
        EXPECT_TRUE(WebEngineGate::mayStart());
    }
    {
        ScopedSandboxSwitches flags(std::nullopt, QByteArray("--no-sandbox"));
        EXPECT_TRUE(WebEngineGate::mayStart());
    }
}
