/*
 * Starts programs in three ways: run() awaits the end and collects the output, start() gives an
 * object that emits lines, and startDetached() lets go of the program. Children of the first two
 * carry a LiveChild, which enters them in two registers. The QProcess pointers serve the step at
 * the orderly process end; the ids, under a lock, serve killChildProcessesNow() on another thread.
 * A LiveChild must exist before QProcess::start, and started() must follow it, since the id is not
 * known earlier.
 */
#include "platform/process_launcher.h"

#include "platform/process_end.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QPointer>
#include <QProcess>

#include <mutex>
#include <set>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/types.h>
#endif

namespace app {
namespace {

// The process ids of the children that run, for killChildProcessesNow on another thread: noted when a
// child has started, forgotten when it has ended (before the id can be given to another process).
struct RunningIds {
    std::mutex lock;
    std::set<qint64> ids;

    static RunningIds& instance()
    {
        static auto* ids = new RunningIds();  // never freed: used up to the end
        return *ids;
    }
    void note(qint64 id)
    {
        // Zero means that no id was noted. Neither zero nor a negative id may get into the set,
        // because kill() would take it for a process group.
        if (id <= 0)
            return;
        const std::lock_guard guard(lock);
        ids.insert(id);
    }
    void forget(qint64 id)
    {
        if (id <= 0)
            return;
        const std::lock_guard guard(lock);
        ids.erase(id);
    }
};

// Every child this launcher started that may still run; none outlives the process. They are killed
// without waiting, so that no exit is reported to code that no event loop runs any more.
class LiveChild {
public:
    explicit LiveChild(QProcess* process)
        : _process(process)
    {
        // Forgets the id as soon as the child has ended, even when the LiveChild stays around much
        // longer.
        _ended = QObject::connect(process, &QProcess::stateChanged, process, [this](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning)
                forgetId();
        });
        // A static initialiser runs once, so one end step covers all children, however many are
        // made.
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
    ~LiveChild()
    {
        // The handler captures this, and the QProcess outlives this object, so the connection must
        // go first.
        QObject::disconnect(_ended);
        forgetId();
        live().erase(_process);
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    // After QProcess::start: the child's id, while it runs.
    void started()
    {
        // A start that failed at once leaves no id to note.
        if (_process->state() == QProcess::NotRunning)
            return;
        _id = _process->processId();
        RunningIds::instance().note(_id);
    }

private:
    void forgetId()
    {
        RunningIds::instance().forget(_id);
        // Cleared so that the destructor, coming after the exit, cannot erase an id that the
        // system has meanwhile given to another child.
        _id = 0;
    }

    static std::set<QProcess*>& live()
    {
        static auto* set = new std::set<QProcess*>();  // never freed: used up to the end
        return *set;
    }

    QProcess* const _process;
    QMetaObject::Connection _ended;
    qint64 _id = 0;
};

// Turns the raw output of a QProcess into line signals. Construction only connects; begin() starts
// the program, and destruction kills it if it still runs.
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
        // Queued, because a start can fail inside begin(), before the caller has the object and
        // can connect to failedToStart.
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                emit failedToStart(process.errorString());
        }, Qt::QueuedConnection);
    }

    ~QtChildProcess() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            // Blocks for up to a second so that the killed child can be collected before the
            // QProcess goes.
            process.waitForFinished(1000);
        }
    }

    void begin()
    {
        process.start();
        live.started();
    }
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
        // The object may be deleted during the wait, and process goes with it. So self is tested
        // first, and a deleted object counts as ended.
        QPointer self(this);
        co_await qCoro(&process).waitForFinished(timeout);
        co_return !self || process.state() == QProcess::NotRunning;
    }

private:
    void drain(QProcess::ProcessChannel channel, bool flushRest = false)
    {
        // readAll() reads the current channel only, so it is chosen at every call.
        process.setReadChannel(channel);
        QByteArray& pending = channel == QProcess::StandardOutput ? pendingOut : pendingErr;
        // Deliveries can cut a line anywhere: "ab\ncd" emits "ab" and keeps "cd", and a following
        // "e\r\n" emits "cde". Decoding waits for the whole line, so a UTF-8 character split
        // between deliveries stays intact.
        pending += process.readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            emitLine(channel, QString::fromUtf8(line));
        }
        // At the end no newline will follow, so the unfinished last line is emitted as it is.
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
    // Declared after process so that it is destroyed before it; its destructor still uses the
    // QProcess.
    LiveChild live{&process};
    QByteArray pendingOut;
    QByteArray pendingErr;
};

ProcessLauncher* installed = nullptr;

}  // namespace

void killChildProcessesNow() noexcept
{
#ifndef Q_OS_WIN
    RunningIds& running = RunningIds::instance();
    // Held over the whole loop, so that the set cannot change while it is walked.
    const std::lock_guard guard(running.lock);
    for (const qint64 id : running.ids)
        ::kill(static_cast<pid_t>(id), SIGKILL);
#endif
}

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
    LiveChild live(&process);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    live.started();
    // The time-out applies to the start and again to the finish: with 30 seconds, up to 60 can
    // pass before the kill.
    result.started = co_await qCoro(process).waitForStarted(timeout);
    if (!result.started)
        co_return result;
    const bool finished = co_await qCoro(process).waitForFinished(timeout);
    if (!finished) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(1000);
    }
    // A crash or the kill above gives -1; output that arrived before it is still returned.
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
    // No LiveChild here: the program must survive both ways of ending the children.
    const bool started = process.startDetached();
    if (!started && error)
        *error = process.errorString();
    return started;
}

}  // namespace app
