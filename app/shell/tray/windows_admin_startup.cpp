/*
 * Controls start at logon through a single Windows Task Scheduler entry, which runs the program
 * with the highest rights its user can get. Query, create and delete each run schtasks and address
 * the entry by the same name, derived from the application name. Enabling removes an old entry,
 * writes an XML definition to the temporary folder, registers it and removes the file again;
 * disabling only deletes the entry. Errors on the way are logged and become false, so callers see
 * a plain yes or no.
 */
#include "shell/tray/windows_admin_startup.h"

#include "log/log.h"
#include "platform/app_info.h"
#include "platform/process_launcher.h"
#include "platform/standard_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <exception>
#include <stdexcept>

namespace app {
namespace {

void log(const QString& message)
{
    logLine(u"WindowsAdminStartup", message);
}

// The messages are UTF-8: those thrown here are literals or come from QString::toStdString.
QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The tool's output in the system's code page, without the trailing line break.
QString outputText(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes).trimmed();
}

// Runs schtasks to its end; throws when it could not be started. (Arguments of awaited calls are named
// values throughout: this compiler destroys temporaries of a co_await expression twice.)
QCoro::Task<ProcessResult> runTool(QStringList arguments)
{
    const QString program = QString::fromLatin1(WindowsAdminStartup::kTool);
    ProcessResult result = co_await ProcessLauncher::instance().run(program, arguments);
    // The exit code means something only once the tool has started and finished in time, so both
    // are settled here. A non-zero code is no exception; each caller decides what it means.
    if (!result.started)
        throw std::runtime_error("schtasks 无法启动");
    if (result.timedOut)
        throw std::runtime_error("schtasks 未在限定时间内结束");
    co_return result;
}

}  // namespace

WindowsAdminStartup& WindowsAdminStartup::instance()
{
    static WindowsAdminStartup* startup = new WindowsAdminStartup();
    return *startup;
}

void WindowsAdminStartup::resetForTests()
{
    // The name is computed once from the application info, so a test that changes that info needs
    // an empty cache.
    _cachedTaskName.reset();
    _executablePath = {};
}

// "My App" becomes "My_App_AdminStartup"; only spaces are replaced. The result identifies the
// entry on the user's machine, so with a different rule an entry registered earlier would no
// longer be found or deleted.
QString WindowsAdminStartup::taskNameFor(const QString& applicationName)
{
    QString name = applicationName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name + QStringLiteral("_AdminStartup");
}

QString WindowsAdminStartup::taskXmlPath(const QString& name)
{
    // schtasks receives this path as an argument, where a leading slash marks an option, hence
    // backslashes. The file name is fixed per task, so a leftover from an earlier run is
    // overwritten.
    return QDir::toNativeSeparators(StandardPaths::temporary() + QLatin1Char('/') + name + QStringLiteral(".xml"));
}

QString WindowsAdminStartup::executablePath() const
{
    // An installed override takes precedence; otherwise the entry starts the executable that is
    // running now.
    if (_executablePath)
        return _executablePath();
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QCoro::Task<QString> WindowsAdminStartup::taskName()
{
    if (_cachedTaskName)
        co_return QString(*_cachedTaskName);  // a copy: co_return moves from a non-const lvalue
    const QString name = taskNameFor(AppInfo::current().name);
    // Query, create and delete use this one value for the rest of the run, so they cannot drift
    // apart.
    _cachedTaskName = name;
    co_return name;
}

// Both inserted values are escaped, because a path such as C:\A&B\app.exe would otherwise make the
// XML malformed; it is written as C:\A&amp;B\app.exe.
QString WindowsAdminStartup::taskXml(const QString& name, const QString& executablePath)
{
    // The program starts 10 seconds after logon (PT10S) in the user's interactive session, on
    // battery as well, and a second start is ignored while one is running. PT0S lifts the run time
    // limit, which would otherwise end a long-running program. The action's Context must equal the
    // principal's id, since that link gives the command its elevated run level.
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"),
        QStringLiteral("  <RegistrationInfo>"),
        QStringLiteral("    <Description>Auto-start ") + name.toHtmlEscaped()
            + QStringLiteral(" with admin privileges for TUN mode</Description>"),
        QStringLiteral("  </RegistrationInfo>"),
        QStringLiteral("  <Triggers>"),
        QStringLiteral("    <LogonTrigger>"),
        QStringLiteral("      <Enabled>true</Enabled>"),
        QStringLiteral("      <Delay>PT10S</Delay>"),
        QStringLiteral("    </LogonTrigger>"),
        QStringLiteral("  </Triggers>"),
        QStringLiteral("  <Principals>"),
        QStringLiteral("    <Principal id=\"Author\">"),
        QStringLiteral("      <LogonType>InteractiveToken</LogonType>"),
        QStringLiteral("      <RunLevel>HighestAvailable</RunLevel>"),
        QStringLiteral("    </Principal>"),
        QStringLiteral("  </Principals>"),
        QStringLiteral("  <Settings>"),
        QStringLiteral("    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"),
        QStringLiteral("    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"),
        QStringLiteral("    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"),
        QStringLiteral("    <AllowHardTerminate>true</AllowHardTerminate>"),
        QStringLiteral("    <StartWhenAvailable>true</StartWhenAvailable>"),
        QStringLiteral("    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>"),
        QStringLiteral("    <AllowStartOnDemand>true</AllowStartOnDemand>"),
        QStringLiteral("    <Enabled>true</Enabled>"),
        QStringLiteral("    <Hidden>false</Hidden>"),
        QStringLiteral("    <RunOnlyIfIdle>false</RunOnlyIfIdle>"),
        QStringLiteral("    <WakeToRun>false</WakeToRun>"),
        QStringLiteral("    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"),
        QStringLiteral("    <Priority>7</Priority>"),
        QStringLiteral("  </Settings>"),
        QStringLiteral("  <Actions Context=\"Author\">"),
        QStringLiteral("    <Exec>"),
        QStringLiteral("      <Command>") + executablePath.toHtmlEscaped() + QStringLiteral("</Command>"),
        QStringLiteral("    </Exec>"),
        QStringLiteral("  </Actions>"),
        QStringLiteral("</Task>"),
    };
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<bool> WindowsAdminStartup::isEnabled()
{
    try {
        const QString name = co_await taskName();
        const QStringList arguments = {QStringLiteral("/Query"), QStringLiteral("/TN"), name};
        const ProcessResult result = co_await runTool(arguments);
        // Only the exit code is read: 0 means the entry was found. The printed text depends on the
        // system language and is left alone.
        const bool exists = result.exitCode == 0;
        log(QStringLiteral("任务 \"%1\" 存在: %2").arg(name, exists ? QStringLiteral("true") : QStringLiteral("false")));
        co_return exists;
    } catch (const std::exception& error) {
        log(QStringLiteral("检查任务失败: ") + errorText(error));
    }
    // A query that could not run gives the same answer as a missing entry; only the log tells them
    // apart.
    co_return false;
}

QCoro::Task<bool> WindowsAdminStartup::enable()
{
    // Holds a path only while a definition file may still need removing; it is declared outside
    // the try so that the code after the catch can see it.
    std::optional<QString> xmlPath;
    try {
        const QString name = co_await taskName();
        const QString program = executablePath();
        log(QStringLiteral("创建任务: ") + name);
        log(QStringLiteral("程序路径: ") + program);

        // An old definition never survives.
        co_await deleteTask(name);

        xmlPath = co_await buildTaskXml(name, program);
        // buildTaskXml has logged the reason already, and without a file there is nothing to
        // register.
        if (!xmlPath) {
            log(QStringLiteral("❌ XML 配置生成失败"));
            co_return false;
        }
        // /F replaces an existing entry without asking; a confirmation prompt would wait for input
        // that nobody gives.
        const QStringList arguments = {QStringLiteral("/Create"), QStringLiteral("/TN"), name, QStringLiteral("/XML"), *xmlPath,
                                       QStringLiteral("/F")};
        const ProcessResult result = co_await runTool(arguments);
        // The file is needed only while schtasks reads it, so it goes before the exit code is
        // examined, on success and failure alike.
        QFile::remove(*xmlPath);
        // Marks the file as dealt with, so the clean-up after the catch has nothing left to
        // remove.
        xmlPath.reset();
        if (result.exitCode != 0) {
            // Both output streams are logged, as the exit code alone does not tell why the entry
            // was refused.
            log(QStringLiteral("❌ 任务创建失败: ") + outputText(result.standardError));
            log(QStringLiteral("stdout: ") + outputText(result.standardOutput));
            co_return false;
        }
        log(QStringLiteral("✅ 任务创建成功"));
        co_return true;
    } catch (const std::exception& error) {
        log(QStringLiteral("创建任务异常: ") + errorText(error));
    }
    // A create that could not run leaves no definition behind either.
    if (xmlPath)
        QFile::remove(*xmlPath);
    co_return false;
}

QCoro::Task<std::optional<QString>> WindowsAdminStartup::buildTaskXml(QString name, QString executablePath)
{
    try {
        const QString path = taskXmlPath(name);
        // QSaveFile writes to a side file and renames it on commit, so the final path never holds
        // a half-written definition.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        file.write(taskXml(name, executablePath).toUtf8());
        // Also catches a failed write: QSaveFile remembers the error and refuses to commit, which
        // is why the result of write is not examined.
        if (!file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        log(QStringLiteral("XML 配置已生成: ") + path);
        co_return path;
    } catch (const std::exception& error) {
        log(QStringLiteral("生成 XML 失败: ") + errorText(error));
    }
    // The empty result tells enable to stop before it calls schtasks.
    co_return std::nullopt;
}

// True means that schtasks ran to its end, whatever its exit code. On a first enable there is no
// entry to delete: the tool reports an error, the text is logged and the answer is still true.
// False is left for a tool that could not start or timed out.
QCoro::Task<bool> WindowsAdminStartup::deleteTask(QString name)
{
    try {
        // /F suppresses the confirmation prompt, which would otherwise block until the time limit.
        const QStringList arguments = {QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")};
        const ProcessResult result = co_await runTool(arguments);
        if (result.exitCode != 0)
            log(QStringLiteral("删除任务: ") + outputText(result.standardError));
        else
            log(QStringLiteral("任务 \"%1\" 已删除").arg(name));
        co_return true;
    } catch (const std::exception& error) {
        log(QStringLiteral("删除任务异常: ") + errorText(error));
    }
    co_return false;
}

QCoro::Task<bool> WindowsAdminStartup::disable()
{
    try {
        const QString name = co_await taskName();
        // Passes on deleteTask's answer, so turning off an entry that does not exist also gives
        // true.
        co_return co_await deleteTask(name);
    } catch (const std::exception& error) {
        log(QStringLiteral("禁用失败: ") + errorText(error));
    }
    co_return false;
}

}  // namespace app
