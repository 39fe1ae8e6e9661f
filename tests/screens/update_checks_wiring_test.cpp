// The module's wiring of the update check: the about page's "检查更新" and the start-up gate both end in
// the shell's update dialog for the version that the refreshed configuration names.

#include "config/app_config_service_fixture.h"
#include "module/module_runner.h"
#include "screens/account/about_screen.h"
#include "screens/account/auth_checker.h"
#include "shell/time_check_service.h"
#include "shell/update/update_dialog.h"
#include "ui/dialog_service.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Runs the wiring of the update check from the served configuration to the open dialog. SetUp
// serves a configuration that names version 99.0.0 and then installs the checks; the about page or
// the start-up gate starts them, and the tests look for the resulting dialog in the shared
// DialogService. The installed hooks are static and would outlast a test, so TearDown takes them
// out again.
class UpdateChecksWiringTest : public ConfigServiceTest {
protected:
    void SetUp() override
    {
        ConfigServiceTest::SetUp();
        DialogService::instance().reset();
        // Nothing listens on this port, so the time check fails on the local machine without
        // asking an outside site. The gate test waits for the log line of that failure.
        TimeCheckService::instance().setSites({QStringLiteral("http://127.0.0.1:%1").arg(closedPort())});
        Json document = withApiUrls(Json{{"panelType", "v2board"}}, {storage.baseUrl()});
        document["updateInfo"] = {{"latestVersion", "99.0.0"},
                                  {"releaseNotes", "大版本更新"},
                                  {"downloads", {{"windows", "https://127.0.0.1:9/Setup.exe"}}}};
        serveDocument(document);
        installUpdateChecks();
    }
    void TearDown() override
    {
        AuthChecker::setStartupChecks({});
        AboutScreen::setUpdateCheck({}, {});
        DialogService::instance().reset();
        ConfigServiceTest::TearDown();
    }

    // The controller of the open update dialog, if one is open.
    static UpdateDialog* openUpdateDialog()
    {
        const int id = DialogService::instance().topId();
        // An id of 0 means that no dialog is open. Comparing the view's URL keeps another dialog
        // from being taken for the update dialog.
        if (id == 0 || DialogService::instance().request(id).content != QUrl(UpdateDialog::viewUrl))
            return nullptr;
        return qobject_cast<UpdateDialog*>(
            DialogService::instance().request(id).properties.value(QStringLiteral("dialog")).value<QObject*>());
    }

    LogCapture log;
};

TEST_F(UpdateChecksWiringTest, TheAboutPageOffersTheNewerVersionInTheUpdateDialog)
{
    AboutScreen screen;
    EXPECT_TRUE(screen.canCheckForUpdate());
    bool finished = false;
    [](AboutScreen* page, bool* done) -> QCoro::Task<> {
        co_await page->checkForUpdate();
        *done = true;
    }(&screen, &finished);

    ASSERT_TRUE(waitUntil([] { return openUpdateDialog() != nullptr; }, 5s));
    EXPECT_EQ(openUpdateDialog()->result().latestVersion, QStringLiteral("99.0.0"));
    EXPECT_EQ(openUpdateDialog()->result().windowsUrl, QStringLiteral("https://127.0.0.1:9/Setup.exe"));
    EXPECT_EQ(screen.updateVersion(), QStringLiteral("99.0.0"));
    EXPECT_FALSE(finished);  // the page waits for the dialog
    // Answering the dialog lets the suspended checkForUpdate() finish; the page must still exist
    // then.
    openUpdateDialog()->later();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 2s));
}

TEST_F(UpdateChecksWiringTest, TheGateRunsBothChecks)
{
    AuthChecker gate;
    gate.start();
    ASSERT_TRUE(waitUntil([] { return openUpdateDialog() != nullptr; }, 5s));
    EXPECT_EQ(openUpdateDialog()->title(), QStringLiteral("发现新版本"));
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[TimeCheckService] 所有服务器检测失败")); }, 5s));
    // Counted after both checks have reported: the failed time check writes to the log but opens
    // no second dialog.
    EXPECT_EQ(DialogService::instance().openIds().size(), 1);
}

}  // namespace
