// The web-view tests start here: the web engine first, then the application, then GoogleTest.

#include "platform/process_end.h"

#include <QApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    QtWebEngineQuick::initialize();
    QApplication application(argc, argv);
    const int code = RUN_ALL_TESTS();
    app::endProcessWideObjects();
    return code;
}
