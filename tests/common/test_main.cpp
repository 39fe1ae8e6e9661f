// Every test program starts here: a QApplication on the offscreen platform, then GoogleTest, then the
// orderly end of the process-wide objects. After every test the process-wide services go back to
// their first state, so that a program's tests pass in any order in one process.

#include "common/process_reset.h"
#include "platform/process_end.h"
#include "platform/process_launcher.h"

#include <QApplication>
#include <QEventLoop>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Test programs run side by side with other test programs and journeys, each with fake cores of its
// own. Before it starts a core, the client kills the cores left over by name; here that would kill
// the cores of the neighbours. So a test program runs every program for real except that kill, which
// finds nothing. The tests of the kill itself record it with their own launcher.
class NeighbourSparingLauncher : public app::ProcessLauncher {
public:
    QCoro::Task<app::ProcessResult> run(QString program, QStringList arguments,
                                        std::chrono::milliseconds timeout) override
    {
        if (program == QStringLiteral("pkill") || program == QStringLiteral("taskkill")) {
            app::ProcessResult nothingFound;
            nothingFound.started = true;
            nothingFound.exitCode = 1;
            co_return nothingFound;
        }
        co_return co_await ProcessLauncher::run(std::move(program), std::move(arguments), timeout);
    }
};

NeighbourSparingLauncher neighbourSparingLauncher;

class ProcessWideReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        // A test that made the application quit leaves Qt's quit flag set: every later nested event
        // loop would return at once. Name the test that did it.
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
        if (probe.exec() != 0)
            ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                          << " made the application quit; later tests cannot run an event loop";
        app::test::resetProcessWideServices();
        app::ProcessLauncher::setInstance(&neighbourSparingLauncher);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    // As in the client: a web page loads the web engine late, which wants these chosen before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessWideReset);
    app::ProcessLauncher::setInstance(&neighbourSparingLauncher);
    const int code = RUN_ALL_TESTS();
    // As in the client: the network manager's thread and the children end before the application.
    app::endProcessWideObjects();
    app::ProcessLauncher::setInstance(nullptr);
    return code;
}
