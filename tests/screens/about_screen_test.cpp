// The about page: the database state and its download, and the update check.

#include "screens/account/about_screen.h"
#include "proxy/geodata_service.h"
#include "screens_test_support.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

using namespace app;
using namespace app::test;

namespace {

// Drives the about page's object without its QML through three roads: the status line of the
// geodata file, a download whose sources refuse, and the update check. Each step is an awaited
// task, so the assertions after it see a settled page. The update functions belong to the
// AboutScreen class, not to one page, so teardown puts empty ones back; otherwise the next test
// would find functions that refer to dead locals.
class AboutScreenTest : public ScreenTest {
protected:
    void TearDown() override { AboutScreen::setUpdateCheck({}, {}); }
};

TEST_F(AboutScreenTest, DatabaseStatusFollowsTheFile)
{
    AboutScreen screen;
    EXPECT_EQ(screen.geodataStatus(), QStringLiteral("加载中..."));
    awaitTask(screen.loadGeodataStatus());
    EXPECT_EQ(screen.geodataStatus(), QStringLiteral("未找到文件，点击下方按钮下载"));

    // QFile::open creates a file but not its parent folders, so the folder has to be there first.
    QDir().mkpath(QFileInfo(GeodataService::mmdbPath()).absolutePath());
    QFile file(GeodataService::mmdbPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 3 * 1024 * 1024 = 3,145,728 bytes must read as "3.00 MB": the status counts 1,048,576 bytes
    // to the MB.
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    // Closing flushes the buffer, so the size read from disk is the full one.
    file.close();
    awaitTask(screen.loadGeodataStatus());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(screen.geodataStatus(), QStringLiteral("更新时间: ") + today + QStringLiteral("  大小: 3.00 MB"));
}

TEST_F(AboutScreenTest, FailedDownloadSaysSoAndShowsTheFileAgain)
{
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    // Three refusing sources leave no fallback that could turn the failure into a success.
    GeodataService::instance().setSources({closed, closed, closed});
    AboutScreen screen;
    awaitTask(screen.updateGeodata());
    EXPECT_EQ(toasts(), QStringList{"更新失败"});
    EXPECT_EQ(screen.geodataStatus(), QStringLiteral("未找到文件，点击下方按钮下载"));
    EXPECT_FALSE(screen.isUpdatingGeodata());
}

TEST_F(AboutScreenTest, UpdateCheckOutcomes)
{
    AboutScreen screen;
    screen.start();
    EXPECT_EQ(screen.appInfoState(), 2);
    EXPECT_FALSE(screen.canCheckForUpdate());

    // An answer without a value means no newer version.
    std::optional<QString> answer;
    bool fail = false;
    QStringList dialogs;
    // The functions hold the locals by reference, so changing answer or fail steers the next check
    // without installing them again.
    AboutScreen::setUpdateCheck(
        [&]() -> QCoro::Task<std::optional<QString>> {
            if (fail)
                throw std::runtime_error("offline");
            co_return answer;
        },
        [&](QString version) -> QCoro::Task<> {
            dialogs << version;
            co_return;
        });
    EXPECT_TRUE(screen.canCheckForUpdate());

    awaitTask(screen.checkForUpdate());
    EXPECT_EQ(toasts(), QStringList{"当前已是最新版本"});
    EXPECT_TRUE(screen.hasCheckedUpdate());
    EXPECT_TRUE(screen.updateVersion().isEmpty());

    // The toast of the first check would otherwise fail the isEmpty test below.
    ToastService::instance().reset();
    answer = QStringLiteral("9.0.0");
    awaitTask(screen.checkForUpdate());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(screen.updateVersion(), QStringLiteral("9.0.0"));
    EXPECT_EQ(dialogs, QStringList{"9.0.0"});

    // a check that throws leaves the cleared result and the checked flag as they were
    fail = true;
    awaitTask(screen.checkForUpdate());
    EXPECT_EQ(toasts(), QStringList{"您的网络似乎有点问题，请稍后重试"});
    EXPECT_TRUE(screen.updateVersion().isEmpty());
    EXPECT_TRUE(screen.hasCheckedUpdate());
    EXPECT_FALSE(screen.isCheckingUpdate());
}

}  // namespace
