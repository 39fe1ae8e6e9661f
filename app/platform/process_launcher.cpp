#include "platform/process_launcher.h"

#include "platform/process_end.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QPointer>
#include <QProcess>

#include <set>

namespace app {
namespace {

// Every child this launcher started that may still run; none outlives the process. They are killed
// without waiting, so that no exit is reported to code that no event loop runs any more.
class LiveChild {
public:
    explicit LiveChild(QProcess* process)
        : _process(process)
    {
        static const bool endRegistered = [] {
            atProcessEnd([] {
                for (QProcess* child : live()) {
                    if (child->state() != QProcess::NotRunning)
                        child->kill();
                }
            });
            return true;
        }();
        Q_UNUSED(endRegistered);
        live().insert(_process);
    }
    ~LiveChild() { live().erase(_process); }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

private:
    static std::set<QProcess*>& live()
    {
        static auto* set = new std::set<QProcess*>();  // never freed: used up to the end
        return *set;
    }

    QProcess* const _process;
};

class QtChildProcess final : public ChildProcess {
public:
    QtChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        if (!environment.isEmpty())
            process.setProcessEnvironment(environment);
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] { drain(QProcess::StandardOutput); });
        connect(&process, &QProcess::readyReadStandardError, this, [this] { drain(QProcess::StandardError); });
        connect(&process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            drain(QProcess::StandardOutput, true);
            drain(QProcess::StandardError, true);
            emit finished(code, status == QProcess::CrashExit);
        });
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                emit failedToStart(process.errorString());
        }, Qt::QueuedConnection);
    }

    ~QtChildProcess() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
    }

    void begin() { process.start(); }
    bool isRunning() const override { return process.state() != QProcess::NotRunning; }
    qint64 processId() const override { return process.processId(); }
    void kill() override
    {
        if (process.state() != QProcess::NotRunning)
            process.kill();
    }

    QCoro::Task<bool> waitForFinished(std::chrono::milliseconds timeout) override
    {
        if (process.state() == QProcess::NotRunning)
            co_return true;
        QPointer self(this);
        co_await qCoro(&process).waitForFinished(timeout);
        co_return !self || process.state() == QProcess::NotRunning;
    }

private:
    void drain(QProcess::ProcessChannel channel, bool flushRest = false)
    {
        process.setReadChannel(channel);
        QByteArray& pending = channel == QProcess::StandardOutput ? pendingOut : pendingErr;
        pending += process.readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            emitLine(channel, QString::fromUtf8(line));
        }
        if (flushRest && !pending.isEmpty()) {
            emitLine(channel, QString::fromUtf8(pending));
            pending.clear();
        }
    }

    void emitLine(QProcess::ProcessChannel channel, const QString& line)
    {
        if (channel == QProcess::StandardOutput)
            emit standardOutputLine(line);
        else
            emit standardErrorLine(line);
    }

    QProcess process;
    LiveChild live{&process};
    QByteArray pendingOut;
    QByteArray pendingErr;
};

ProcessLauncher* installed = nullptr;

}  // namespace

ProcessLauncher& ProcessLauncher::instance()
{
    static ProcessLauncher real;
    return installed ? *installed : real;
}

void ProcessLauncher::setInstance(ProcessLauncher* launcher)
{
    installed = launcher;
}

QCoro::Task<ProcessResult> ProcessLauncher::run(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    ProcessResult result;
    QProcess process;
    const LiveChild live(&process);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    result.started = co_await qCoro(process).waitForStarted(timeout);
    if (!result.started)
        co_return result;
    const bool finished = co_await qCoro(process).waitForFinished(timeout);
    if (!finished) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(1000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    co_return result;
}

std::unique_ptr<ChildProcess> ProcessLauncher::start(QString program, QStringList arguments, QProcessEnvironment environment)
{
    auto child = std::make_unique<QtChildProcess>(program, arguments, environment);
    child->begin();
    return child;
}

bool ProcessLauncher::startDetached(QString program, QStringList arguments, QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    const bool started = process.startDetached();
    if (!started && error)
        *error = process.errorString();
    return started;
}

}  // namespace app
