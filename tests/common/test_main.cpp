// Every test program starts here: a QApplication on the offscreen platform, then GoogleTest, then the
// orderly end of the process-wide objects.

#include "platform/process_end.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const int code = RUN_ALL_TESTS();
    // As in the client: the network manager's thread and the children end before the application.
    app::endProcessWideObjects();
    return code;
}
