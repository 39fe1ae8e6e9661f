#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// Starts the host program at the user's logon, 10 seconds late and with the highest available run
// level, through a Windows Task Scheduler task. The task is created, queried and deleted with schtasks
// (a program and its argument list, never a command line); its definition is written as Task
// Scheduler XML into the temporary folder and removed right after use. Nothing here throws: every
// operation gives false (or nothing) and logs.
class WindowsAdminStartup {
public:
    static WindowsAdminStartup& instance();

    // "<application name, blanks as "_">_AdminStartup"; computed once, then kept.
    QCoro::Task<QString> taskName();
    // True when the task exists.
    QCoro::Task<bool> isEnabled();
    // Replaces any old task with a new one; true when it was created.
    QCoro::Task<bool> enable();
    // True when the delete ran (also when there was no task).
    QCoro::Task<bool> disable();
    QCoro::Task<bool> deleteTask(QString name);
    // Writes the definition to "<temporary folder>/<task name>.xml"; its path, or nothing on failure.
    QCoro::Task<std::optional<QString>> buildTaskXml(QString name, QString executablePath);

    static QString taskNameFor(const QString& applicationName);
    // The definition's text; the name and the path are escaped as XML text.
    static QString taskXml(const QString& name, const QString& executablePath);
    // The definition file's path for a task name, with the platform's separators.
    static QString taskXmlPath(const QString& name);
    // The schtasks program.
    static constexpr const char* kTool = "schtasks";

    // The running host executable (tests give another).
    void setExecutablePathSource(std::function<QString()> source) { _executablePath = std::move(source); }
    // Forgets the cached name and the test settings.
    void resetForTests();

private:
    WindowsAdminStartup() = default;
    QString executablePath() const;

    std::optional<QString> _cachedTaskName;
    std::function<QString()> _executablePath;
};

}  // namespace app
