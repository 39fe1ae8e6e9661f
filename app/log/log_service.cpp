/*
 * Keeps a daily log file and hooks itself into the process-wide log function, so that lines given
 * to appLog reach both the file and the function set before. init makes the folder, opens today's
 * file, writes a header, installs the hook and then removes old files, in that order. Later lines
 * arrive through write, which changes to a new file when the local date changes. Nothing is
 * written unless _enabled and sinkOpen are both true.
 */
#include "log/log_service.h"

#include "app_build_config.h"
#include "log/log.h"
#include "platform/app_info.h"
#include "platform/clock.h"
#include "platform/standard_paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <stdexcept>

namespace app {
namespace {

const QString kRule(59, QChar(0x2550));  // "═" × 59

// File names and line stamps both use this local time, so a line's date agrees with the file it
// goes to.
QString nowText(const QString& format)
{
    return Clock::instance().now().toLocalTime().toString(format);
}

}  // namespace

LogService& LogService::instance()
{
    // The object is never deleted, so the this pointer captured by the log hook stays valid until
    // the process ends.
    static LogService* service = new LogService();
    return *service;
}

bool LogService::fileLogSwitch()
{
    return QString::fromUtf8(build::kEnableFileLog).toLower() == QLatin1String("true");
}

void LogService::resetForTests()
{
    // A hook already installed stays in the chain; with _enabled false it only forwards lines to
    // the previous function.
    _enabled = false;
    currentFile.reset();
    sinkOpen = false;
    logDirectory.reset();
}

QCoro::Task<std::optional<QString>> LogService::init(bool enableFileLog)
{
    _enabled = enableFileLog;
    if (!enableFileLog) {
        logLine(u"LogService", QStringLiteral("文件日志已禁用（配置关闭）"));
        co_return std::nullopt;
    }

    const QString supportPath = StandardPaths::applicationSupport();
    try {
        QDir dir(supportPath + QStringLiteral("/logs"));
        if (!dir.exists() && !QDir().mkpath(dir.path()))
            throw std::runtime_error(("无法创建日志目录: " + dir.path()).toStdString());
        logDirectory = dir;

        co_await openLogFile();
        // openLogFile reports no failure itself, so the flag is checked here before currentFile is
        // used.
        if (!sinkOpen)
            throw std::runtime_error(("无法打开日志文件: " + currentFilePath()).toStdString());

        const QString t = nowText(timeFormat);
        currentFile->write(QStringLiteral("[%1] ══════ LogService 初始化 ══════\n").arg(t).toUtf8());
        currentFile->write(QStringLiteral("[%1] enableFileLog=%2, _enabled=%3\n")
                               .arg(t, enableFileLog ? u"true"_qs : u"false"_qs, _enabled ? u"true"_qs : u"false"_qs)
                               .toUtf8());
        currentFile->flush();

        // The hook goes in before the clean-up, so that the lines about deleted files reach the
        // log file too.
        installLogHook();
        co_await cleanOldLogs();

        write(kRule);
        write(QStringLiteral("📝 日志服务已启动"));
        const AppInfo info = AppInfo::current();
        if (info.version.isEmpty())
            write(QStringLiteral("   App 版本: 未知"));
        else
            write(QStringLiteral("   App 版本: %1 (%2)").arg(info.version, info.buildNumber));
        write(QStringLiteral("   平台: windows %1").arg(QSysInfo::productVersion()));
        write(QStringLiteral("   日志目录: %1").arg(logDirectory->path()));
        write(kRule);
        co_return logDirectory->path();
    } catch (const std::exception& e) {
        // The messages thrown above were made with toStdString, which gives UTF-8, so they are
        // read back as UTF-8.
        const QString error = QString::fromUtf8(e.what());
        // The error goes to a file beside the logs folder, since that folder or its log file may
        // be what could not be made.
        QFile errorFile(supportPath + QStringLiteral("/log_init_error.txt"));
        if (QDir().mkpath(supportPath) && errorFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            errorFile.write(QStringLiteral("Error: %1\nStack: %2\nTime: %3")
                                .arg(error, QStringLiteral("(unavailable)"),
                                     Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs))
                                .toUtf8());
        }
        // Logged before _enabled is cleared: if the hook is already in place, the open log file
        // receives this line as well.
        logLine(u"LogService", QStringLiteral("初始化失败: ") + error);
        _enabled = false;
        co_return std::nullopt;
    }
}

QString LogService::todaysName() const
{
    return QStringLiteral("app_") + nowText(dayFormat) + QStringLiteral(".log");
}

void LogService::openTodaysFile()
{
    if (!logDirectory)
        return;
    const QString path = logDirectory->filePath(todaysName());
    // Nothing to do while today's file is open; reopening happens only for another day or after a
    // failed open.
    if (currentFile && currentFile->fileName() == path && sinkOpen)
        return;
    if (currentFile) {
        currentFile->flush();
        currentFile->close();
    }
    currentFile = std::make_unique<QFile>(path);
    // Append keeps what an earlier run wrote on the same day.
    sinkOpen = currentFile->open(QIODevice::WriteOnly | QIODevice::Append);
}

QCoro::Task<> LogService::openLogFile()
{
    openTodaysFile();
    co_return;
}

void LogService::write(const QString& message)
{
    if (!_enabled || !sinkOpen || !currentFile)
        return;
    // The day is checked for each line, so the first line after midnight opens the new file.
    // fileName holds the whole path, hence the comparison of its end.
    if (!currentFile->fileName().endsWith(todaysName()))
        openTodaysFile();
    if (!sinkOpen)
        return;
    currentFile->write((QLatin1Char('[') + nowText(timeFormat) + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8());
    // Flushed after each line, so that lines do not wait in QFile's buffer if the process ends
    // abruptly.
    currentFile->flush();
}

QCoro::Task<> LogService::cleanOldLogs()
{
    if (!logDirectory)
        co_return;
    QFileInfoList files;
    for (const QFileInfo& info : logDirectory->entryInfoList(QDir::Files)) {
        if (info.fileName().endsWith(QLatin1String(".log")))
            files << info;
    }
    if (files.size() <= 7)
        co_return;
    // Oldest first by modification time, so the files to delete stand at the front.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    // With 10 log files the excess is 3, and indexes 0 to 2 are deleted; the 7 latest stay.
    const qsizetype excess = files.size() - 7;
    for (qsizetype i = 0; i < excess; ++i) {
        // The first file that cannot be removed ends the clean-up; the remaining ones wait for the
        // next run of it.
        if (!QFile::remove(files[i].filePath()))
            co_return;
        logLine(u"LogService", QStringLiteral("已删除旧日志: ") + files[i].filePath());
    }
}

void LogService::installLogHook()
{
    // The previous function is the plain printer in the client; keeping it in the chain lets a
    // test's capture see the lines too.
    auto previous = std::make_shared<LogFunction>();
    *previous = setLogFunction([this, previous](const std::optional<QString>& message, std::optional<int> wrapWidth) {
        if (message && _enabled)
            write(*message);
        (*previous)(message, wrapWidth);
    });
}

}  // namespace app
