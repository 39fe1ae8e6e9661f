/*
 * Starts the demo-panel executable as a separate process, reads three lines from its standard
 * output and runs the client's real login and a notice request against the address they give, so
 * the program is tested through its output alone.
 */
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "v2board_test_support.h"

#include <QProcess>

using namespace app;
using namespace app::test;

namespace {

// The demo-panel program prints its URL, then the demo account; the client signs in with them.
TEST_F(V2boardPanelTest, DemoPanelProgramServesTheDemoAccount)
{
    // When an ASSERT returns early, the QProcess destructor still kills the child.
    QProcess demo;
    demo.start(binDir() + QStringLiteral("/demo-panel"), {});
    ASSERT_TRUE(demo.waitForStarted(10000));
    QStringList lines;
    ASSERT_TRUE(waitUntil([&] {
        // canReadLine() holds back a partial line until its newline arrives, so lines never gets
        // half a URL.
        while (demo.canReadLine())
            lines << QString::fromUtf8(demo.readLine()).trimmed();
        return lines.size() >= 3;
    }));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_EQ(lines[1], FakeV2boardPanel::demoEmail());
    EXPECT_EQ(lines[2], FakeV2boardPanel::demoPassword());

    usePanel(PanelType::quorrel, {}, {lines[0]});
    const AuthResult result = awaitTask(AuthService::instance().login(lines[1], lines[2]));
    EXPECT_TRUE(result.isSuccess) << result.message.value_or("").toStdString();
    // ASSERT, because the next line dereferences the user.
    ASSERT_TRUE(AuthService::instance().currentUser());
    EXPECT_TRUE(AuthService::instance().currentUser()->isServiceActive());
    const ApiResult<NoticeList> notices = awaitTask(ApiRegistry::instance().noticeApi().fetchNotices(1, false));
    ASSERT_TRUE(notices.success);
    EXPECT_FALSE(notices.data->notices.isEmpty());

    demo.kill();
    demo.waitForFinished(5000);
}

}  // namespace
