#pragma once

#include "platform/process_launcher.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace app::test {

struct RecordedLaunch {
    QString program;
    QStringList arguments;
    bool longRunning = false;  // start() rather than run()
    bool detached = false;     // startDetached()
};

// Records every program and argument list instead of (or before) running it. Installs itself as the
// process launcher while it lives.
class RecordingProcessLauncher final : public ProcessLauncher {
public:
    RecordingProcessLauncher();
    ~RecordingProcessLauncher() override;

    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::chrono::milliseconds timeout) override;
    std::unique_ptr<ChildProcess> start(QString program, QStringList arguments, QProcessEnvironment environment) override;
    bool startDetached(QString program, QStringList arguments, QString* error) override;

    // What run() answers; by default a started program that exits with 0.
    std::function<ProcessResult(const QString& program, const QStringList& arguments)> runResult;
    // Whether startDetached() reports a start (true by default), and the reason it gives otherwise.
    bool detachedStarts = true;
    QString detachedError = QStringLiteral("No such file or directory");
    // When set, start() really starts the program (a fake core, say) after recording it.
    bool passThroughStart = false;

    const QList<RecordedLaunch>& launches() const { return recorded; }
    QList<RecordedLaunch> launchesOf(const QString& program) const;
    void clear() { recorded.clear(); }

private:
    QList<RecordedLaunch> recorded;
    ProcessLauncher real;
};

}  // namespace app::test
