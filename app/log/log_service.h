#pragma once

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace app {

// Daily log files in "<application support>/logs", behind the build-time file-log switch.
// With the switch off (the default build) init only says so and nothing is written.
class LogService {
public:
    static LogService& instance();

    // Gives the log folder, or nothing when file logging is off or could not start.
    QCoro::Task<std::optional<QString>> init(bool enableFileLog);
    // The build's own switch: on only when its lower-case text is "true".
    static bool fileLogSwitch();

    void write(const QString& message);
    QCoro::Task<> openLogFile();
    QCoro::Task<> cleanOldLogs();
    void installLogHook();

    bool enabled() const { return _enabled; }
    QString currentFilePath() const { return currentFile ? currentFile->fileName() : QString(); }

    // Tests start each case from a fresh service.
    void resetForTests();

private:
    LogService() = default;
    void openTodaysFile();
    QString todaysName() const;

    bool _enabled = false;
    std::unique_ptr<QFile> currentFile;
    bool sinkOpen = false;
    std::optional<QDir> logDirectory;
    const QString dayFormat = QStringLiteral("yyyy-MM-dd");
    const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
};

}  // namespace app
