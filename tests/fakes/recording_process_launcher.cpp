/*
 * Notes each launch in one list before answering, so a launch that is reported as failed is
 * recorded too. Only start() can hand a program on to the `real` launcher; the other two make up
 * their answers or take them from the test. The destructor sets the instance to null, not to an
 * earlier launcher, so two of these objects must not overlap.
 */
#include "fakes/recording_process_launcher.h"

#include <QFileInfo>

namespace app::test {
namespace {

// A child that never ran: it ends at once with exit code 0.
class FinishedChild final : public ChildProcess {
public:
    bool isRunning() const override { return false; }
    qint64 processId() const override { return 0; }
    void kill() override {}
    QCoro::Task<bool> waitForFinished(std::chrono::milliseconds) override { co_return true; }
};

}  // namespace

RecordingProcessLauncher::RecordingProcessLauncher()
{
    ProcessLauncher::setInstance(this);
}

RecordingProcessLauncher::~RecordingProcessLauncher()
{
    ProcessLauncher::setInstance(nullptr);
}

QCoro::Task<ProcessResult> RecordingProcessLauncher::run(QString program, QStringList arguments, std::chrono::milliseconds)
{
    recorded << RecordedLaunch{program, arguments, false};
    if (runResult)
        co_return runResult(program, arguments);
    ProcessResult result;
    result.started = true;
    result.exitCode = 0;
    co_return result;
}

std::unique_ptr<ChildProcess> RecordingProcessLauncher::start(QString program, QStringList arguments,
                                                              QProcessEnvironment environment)
{
    recorded << RecordedLaunch{program, arguments, true};
    if (passThroughStart)
        return real.start(program, arguments, environment);
    return std::make_unique<FinishedChild>();
}

bool RecordingProcessLauncher::startDetached(QString program, QStringList arguments, QString* error)
{
    // Sets longRunning as well as detached, so a test that wants start() alone has to check both
    // flags.
    recorded << RecordedLaunch{program, arguments, true, true};
    if (!detachedStarts && error)
        *error = detachedError;
    return detachedStarts;
}

QList<RecordedLaunch> RecordingProcessLauncher::launchesOf(const QString& program) const
{
    QList<RecordedLaunch> out;
    for (const RecordedLaunch& launch : recorded) {
        // A recorded "/usr/bin/tool" is found by its full path or by "tool", but a recorded "tool"
        // is not found by a full path.
        if (launch.program == program || QFileInfo(launch.program).fileName() == program)
            out << launch;
    }
    return out;
}

}  // namespace app::test
