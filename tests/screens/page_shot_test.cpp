/*
 * Brings the app to a signed-in demo account with its user information read, and afterwards undoes
 * this in order: page, fixture hook, navigator, account. TearDown repeats the folder check because
 * GoogleTest still runs it after a skip in SetUp.
 */
#include "page_shot_test.h"

#include "module/qml_modules.h"
#include "state/user_provider.h"

#include <QQuickStyle>

namespace app::test {

void PageShotTest::SetUp()
{
    if (PageWindow::shotsFolder().isEmpty())
        GTEST_SKIP() << "PENDRIX_PAGE_SHOTS names no folder";
    ScreenTest::SetUp();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    NavigationService::instance().attachNavigator(&navigator);
    beforeSignIn();
    signInDemo();
    awaitTask(UserProvider::instance().fetchUserInfo());
}

void PageShotTest::TearDown()
{
    if (PageWindow::shotsFolder().isEmpty())
        return;
    pages.close();
    afterClose();
    NavigationService::instance().attachNavigator(nullptr);
    awaitTask(UserProvider::instance().logout());
    ScreenTest::TearDown();
}

}  // namespace app::test
