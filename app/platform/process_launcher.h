#pragma once

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace app {

// The outcome of a program run to its end.
struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A running child process with its output as lines.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isRunning() const = 0;
    virtual qint64 processId() const = 0;
    virtual void kill() = 0;
    // Resumes when the process has ended or the time has passed; true when it ended.
    virtual QCoro::Task<bool> waitForFinished(std::chrono::milliseconds timeout) = 0;

signals:
    void standardOutputLine(const QString& line);
    void standardErrorLine(const QString& line);
    void finished(int exitCode, bool crashed);
    void failedToStart(const QString& error);
};

// Starts programs: always a program and an argument list, never a shell line.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    static ProcessLauncher& instance();
    // Installs another launcher (not owned); nullptr restores the real one.
    static void setInstance(ProcessLauncher* launcher);

    // Runs a program to its end (killed when the time-out passes).
    virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Starts a long-running program; its output arrives as lines. The environment, when given, replaces
    // the inherited one.
    virtual std::unique_ptr<ChildProcess> start(QString program, QStringList arguments,
                                                QProcessEnvironment environment = QProcessEnvironment());
    // Starts a program that lives on after this process ends (a downloaded installer). Gives whether it
    // started; the reason it did not goes into `error` when given.
    virtual bool startDetached(QString program, QStringList arguments, QString* error = nullptr);
};

}  // namespace app
