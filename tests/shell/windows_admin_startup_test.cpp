// The run-at-logon task: its name, its Task Scheduler definition and the schtasks runs. The tool is a
// small script named schtasks on PATH (a real child process) that keeps its tasks as files, or the
// recording launcher where the tool must be missing.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/recording_process_launcher.h"
#include "platform/app_info.h"
#include "shell/tray/windows_admin_startup.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

// The script reads its arguments by position: $1 the verb, $3 the task name, $4 the word /XML, $5
// the definition file and $6 the word /F. Every run first adds its arguments, joined by blanks, to
// the file "calls". Exit 3 means a /Create in another form, 4 a failed copy and 2 an unknown verb.
// A file named refuse_create in the state folder makes /Create fail with text on both output
// streams.
const char* kFakeSchtasks = R"(#!/bin/sh
# A stand-in for schtasks: /Query, /Create and /Delete of tasks kept as files in $FAKE_SCHTASKS_STATE.
state="$FAKE_SCHTASKS_STATE"
printf '%s\n' "$*" >> "$state/calls"
case "$1" in
  /Query)
    if [ -f "$state/task_$3" ]; then echo "TaskName: $3"; exit 0; fi
    echo "ERROR: The system cannot find the file specified." >&2; exit 1 ;;
  /Create)
    if [ -f "$state/refuse_create" ]; then echo "create refused"; echo "ERROR: Access is denied." >&2; exit 1; fi
    [ "$4" = "/XML" ] && [ "$6" = "/F" ] || exit 3
    cp "$5" "$state/task_$3" || exit 4
    echo "SUCCESS: The scheduled task \"$3\" has successfully been created."; exit 0 ;;
  /Delete)
    if [ -f "$state/task_$3" ]; then rm "$state/task_$3"; echo "SUCCESS: deleted"; exit 0; fi
    echo "ERROR: The system cannot find the file specified." >&2; exit 1 ;;
esac
exit 2
)";

// Runs the startup object against the script through a real PATH lookup. The script and the
// helpers below share one folder, "state": the script writes task files and the call list there,
// and the helpers read them back.
class WindowsAdminStartupTest : public AppTest {
protected:
    void SetUp() override
    {
        // The instance is shared by the whole test process, so it is reset before this test's path
        // source goes in.
        startup().resetForTests();
        // A fixed path keeps the expected definition independent of where the test binary lies.
        startup().setExecutablePathSource([] { return QStringLiteral("C:\\Program Files\\Larkvale\\pendrix.exe"); });
        state = folders.root() + QStringLiteral("/schtasks-state");
        const QString bin = folders.root() + QStringLiteral("/bin");
        QDir().mkpath(state);
        QDir().mkpath(bin);
        QFile script(bin + QStringLiteral("/schtasks"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kFakeSchtasks);
        script.close();
        // Without the execute bit the script could not be started from PATH; the shell also needs
        // to read it.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        oldPath = qgetenv("PATH");
        // The script's folder goes first so that it wins over another schtasks. The old PATH stays
        // behind it because the script itself needs cp and rm.
        qputenv("PATH", bin.toUtf8() + ':' + oldPath);
        // The child process inherits this variable; it is how the script learns where to keep its
        // tasks.
        qputenv("FAKE_SCHTASKS_STATE", state.toUtf8());
        // The helpers build their file names from this name, so it has to be known before a test
        // body uses them.
        name = awaitTask(startup().taskName());
    }

    // The environment belongs to the process, so PATH goes back to its saved value and the extra
    // variable is removed for the tests that follow.
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_SCHTASKS_STATE");
        startup().resetForTests();
    }

    static WindowsAdminStartup& startup() { return WindowsAdminStartup::instance(); }
    // The script keeps a task as "task_" plus its third argument, so this file exists exactly
    // while the script would answer /Query with success.
    bool taskExists() const { return QFile::exists(state + QStringLiteral("/task_") + name); }
    // Gives an empty string when there is no such task, which no comparison with a full definition
    // can match.
    QString taskDefinition() const
    {
        QFile file(state + QStringLiteral("/task_") + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // One entry for each run of the script, oldest first, and an empty list if it has not run.
    // Arguments are joined by single blanks, so the limits between them are visible only because
    // the values compared here hold no blanks.
    QStringList calls() const
    {
        QFile file(state + QStringLiteral("/calls"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    // Where enable() is expected to put the definition while it hands it to the tool: the
    // temporary folder, with the task name as the file name.
    QString xmlPath() const { return folders.temporary() + QLatin1Char('/') + name + QStringLiteral(".xml"); }

    LogCapture logs;
    QString state;
    QString name;
    QByteArray oldPath;
};

// Blanks are replaced one by one and runs are not merged: "a  b" has two, so it becomes "a__b"
// before "_AdminStartup" is added.
TEST(WindowsAdminStartupName, EveryBlankBecomesOneUnderscore)
{
    const struct {
        const char* application;
        const char* task;
    } cases[] = {
        {"pendrix", "pendrix_AdminStartup"},
        {"Larkvale VPN", "Larkvale_VPN_AdminStartup"},
        {"a  b", "a__b_AdminStartup"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsAdminStartup::taskNameFor(QString::fromUtf8(c.application)), QString::fromUtf8(c.task)) << c.application;
    WindowsAdminStartup::instance().resetForTests();
    // The instance takes its name from the application's own name by the same rule as the static
    // function.
    EXPECT_EQ(awaitTask(WindowsAdminStartup::instance().taskName()), WindowsAdminStartup::taskNameFor(AppInfo::current().name));
}

TEST(WindowsAdminStartupXml, DefinitionIsTheTaskSchedulerDocument)
{
    // The whole text is compared, so indentation counts, as does the missing line break after the
    // last tag. PT10S delays the start by ten seconds after logon and PT0S sets no limit on the
    // running time.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo>\n"
        "    <Description>Auto-start pendrix_AdminStartup with admin privileges for TUN mode</Description>\n"
        "  </RegistrationInfo>\n"
        "  <Triggers>\n"
        "    <LogonTrigger>\n"
        "      <Enabled>true</Enabled>\n"
        "      <Delay>PT10S</Delay>\n"
        "    </LogonTrigger>\n"
        "  </Triggers>\n"
        "  <Principals>\n"
        "    <Principal id=\"Author\">\n"
        "      <LogonType>InteractiveToken</LogonType>\n"
        "      <RunLevel>HighestAvailable</RunLevel>\n"
        "    </Principal>\n"
        "  </Principals>\n"
        "  <Settings>\n"
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
        "    <AllowHardTerminate>true</AllowHardTerminate>\n"
        "    <StartWhenAvailable>true</StartWhenAvailable>\n"
        "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
        "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
        "    <Enabled>true</Enabled>\n"
        "    <Hidden>false</Hidden>\n"
        "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
        "    <WakeToRun>false</WakeToRun>\n"
        "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
        "    <Priority>7</Priority>\n"
        "  </Settings>\n"
        "  <Actions Context=\"Author\">\n"
        "    <Exec>\n"
        "      <Command>C:\\Program Files\\Larkvale\\pendrix.exe</Command>\n"
        "    </Exec>\n"
        "  </Actions>\n"
        "</Task>");
    EXPECT_EQ(WindowsAdminStartup::taskXml(QStringLiteral("pendrix_AdminStartup"), QStringLiteral("C:\\Program Files\\Larkvale\\pendrix.exe")),
              expected);
    // A name or path with XML's own characters stays text and cannot add elements.
    const QString odd = WindowsAdminStartup::taskXml(QStringLiteral("A&B_AdminStartup"), QStringLiteral("C:\\x</Command><Arguments>y.exe"));
    // Here & becomes &amp; in the description, and below it < and > in the path become &lt; and
    // &gt;, so the path remains the text of a single Command element.
    EXPECT_TRUE(odd.contains(QStringLiteral("<Description>Auto-start A&amp;B_AdminStartup with")));
    EXPECT_TRUE(odd.contains(QStringLiteral("<Command>C:\\x&lt;/Command&gt;&lt;Arguments&gt;y.exe</Command>")));
    EXPECT_FALSE(odd.contains(QStringLiteral("<Arguments>")));
}

TEST_F(WindowsAdminStartupTest, EnableCreatesTheTaskFromTheDefinitionAndRemovesTheFile)
{
    // This check is the /Query that stands first in the call list compared below.
    EXPECT_FALSE(awaitTask(startup().isEnabled()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WindowsAdminStartup] 任务 \"%1\" 存在: false").arg(name)));

    ASSERT_TRUE(awaitTask(startup().enable())) << logs.joined().toStdString();
    EXPECT_TRUE(taskExists());
    // The script copies the file it is given, so the stored task shows what was really handed
    // over, although the file itself is gone by now.
    EXPECT_EQ(taskDefinition(), WindowsAdminStartup::taskXml(name, QStringLiteral("C:\\Program Files\\Larkvale\\pendrix.exe")));
    EXPECT_FALSE(QFile::exists(xmlPath()));
    // enable() runs /Delete before /Create even with no task there; the script answers that
    // /Delete with exit 1 and enable() goes on. The list is compared before the next isEnabled(),
    // which would add another entry.
    EXPECT_EQ(calls(), QStringList({QStringLiteral("/Query /TN ") + name, QStringLiteral("/Delete /TN %1 /F").arg(name),
                                    QStringLiteral("/Create /TN %1 /XML %2 /F").arg(name, xmlPath())}));
    for (const QString& line : {QStringLiteral("[WindowsAdminStartup] 创建任务: ") + name,
                                QStringLiteral("[WindowsAdminStartup] 程序路径: C:\\Program Files\\Larkvale\\pendrix.exe"),
                                QStringLiteral("[WindowsAdminStartup] XML 配置已生成: ") + xmlPath(),
                                QStringLiteral("[WindowsAdminStartup] ✅ 任务创建成功")})
        EXPECT_TRUE(logs.lines().contains(line)) << line.toStdString();

    EXPECT_TRUE(awaitTask(startup().isEnabled()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WindowsAdminStartup] 任务 \"%1\" 存在: true").arg(name)));

    // Enabling again replaces the task: the old one is deleted first.
    logs.clear();
    ASSERT_TRUE(awaitTask(startup().enable()));
    // The log was cleared before this second enable(), so the line about the deletion can only
    // come from it.
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WindowsAdminStartup] 任务 \"%1\" 已删除").arg(name)));
    EXPECT_TRUE(taskExists());

    EXPECT_TRUE(awaitTask(startup().disable()));
    EXPECT_FALSE(taskExists());
    EXPECT_FALSE(awaitTask(startup().isEnabled()));
}

// The script exits with 1 and writes to its error stream. disable() still returns true, since the
// wanted state, no task, is reached, and the tool's text goes into the log.
TEST_F(WindowsAdminStartupTest, DisableWithoutATaskStillSucceeds)
{
    EXPECT_TRUE(awaitTask(startup().disable()));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WindowsAdminStartup] 删除任务: ERROR: The system cannot find the file specified.")))
        << logs.joined().toStdString();
}

TEST_F(WindowsAdminStartupTest, ARefusedCreateLeavesNeitherTaskNorFile)
{
    // An empty file is enough, as the script only tests whether it exists.
    QFile(state + QStringLiteral("/refuse_create")).open(QIODevice::WriteOnly);
    EXPECT_FALSE(awaitTask(startup().enable()));
    EXPECT_FALSE(taskExists());
    EXPECT_FALSE(QFile::exists(xmlPath()));
    // The tool's error stream ends up in the failure line and its normal output in a line of its
    // own.
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WindowsAdminStartup] ❌ 任务创建失败: ERROR: Access is denied.")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WindowsAdminStartup] stdout: create refused")));
}

TEST_F(WindowsAdminStartupTest, AnUnwritableTemporaryFolderFailsBeforeTheCreate)
{
    // Only the temporary folder points to a path that does not exist, so writing the definition is
    // the step that fails.
    StandardPaths::Overrides overrides;
    overrides.temporary = folders.root() + QStringLiteral("/no/such/folder");
    overrides.applicationSupport = folders.applicationSupport();
    overrides.home = folders.home();
    overrides.executableDir = binDir();
    StandardPaths::setOverrides(overrides);
    EXPECT_FALSE(awaitTask(startup().enable()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WindowsAdminStartup] 生成 XML 失败: ")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[WindowsAdminStartup] ❌ XML 配置生成失败")));
    // Only /Create is ruled out; the test leaves open whether a /Delete ran before the failure.
    EXPECT_TRUE(calls().filter(QStringLiteral("/Create")).isEmpty());
}

TEST(WindowsAdminStartupWithoutTool, EveryOperationFailsQuietly)
{
    TempFolders folders;
    RecordingProcessLauncher launcher;
    // A default result stands for a tool that could not be started. That differs from a tool that
    // runs and exits with 1: disable() returns true in that case but false here.
    launcher.runResult = [](const QString&, const QStringList&) { return ProcessResult{}; };  // never started
    LogCapture logs;
    WindowsAdminStartup& startup = WindowsAdminStartup::instance();
    startup.resetForTests();

    EXPECT_FALSE(awaitTask(startup.isEnabled()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WindowsAdminStartup] 检查任务失败: ")));
    EXPECT_FALSE(awaitTask(startup.disable()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WindowsAdminStartup] 删除任务异常: ")));
    EXPECT_FALSE(awaitTask(startup.enable()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[WindowsAdminStartup] 创建任务异常: ")));
    const QString name = awaitTask(startup.taskName());
    // The definition file must not stay behind even when the tool could not be started to read it.
    EXPECT_FALSE(QFile::exists(folders.temporary() + QLatin1Char('/') + name + QStringLiteral(".xml")));
    // Always schtasks with an argument list.
    for (const RecordedLaunch& launch : launcher.launches())
        EXPECT_EQ(launch.program, QStringLiteral("schtasks"));
}

}  // namespace
