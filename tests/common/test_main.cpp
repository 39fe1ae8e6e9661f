// Every test program starts here: a QApplication on the offscreen platform, then GoogleTest, then the
// orderly end of the process-wide objects. After every test the process-wide services go back to
// their first state, so that a program's tests pass in any order in one process.

#include "common/process_reset.h"
#include "platform/process_end.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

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
    QApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessWideReset);
    const int code = RUN_ALL_TESTS();
    // As in the client: the network manager's thread and the children end before the application.
    app::endProcessWideObjects();
    return code;
}
