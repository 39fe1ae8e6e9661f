// Pictures of the account pages with the demo account of the fake panel, for people to look at:
// rendered off screen in a 400 x 700 window (the TV page in 960 x 540) and saved as PNG files into
// the folder named by PENDRIX_PAGE_SHOTS. Skipped when that is not set.

#include "page_shot_test.h"

#include "config/app_config_service.h"
#include "panel/tv_auth_service.h"
#include "screens/account/more_options.h"

namespace app::test {
namespace account_page_shots_test {

// Opens the account pages' QML with prepared data, waits a set time for loading and animation, and
// saves what the window shows. The pictures are not compared with anything, so a test fails only
// on the steps that lead to them. beforeSignIn fills the configuration the pages read, and
// afterClose undoes what the TV login test does to the shared TvAuthService.
class AccountPageShots : public PageShotTest {
protected:
    void beforeSignIn() override
    {
        // Works on a copy of the configuration in force, so fields not named here keep the values
        // they already had, and useConfig puts the whole copy in force at once.
        AppConfig config = AppConfigService::instance().config();
        config.features.depositAmounts = QList<qint64>{1000, 5000};
        config.features.trafficDetail = true;
        config.telegram.groupUrl = QStringLiteral("https://t.me/larkvale_group");
        OfficialWebsite site;
        site.name = QStringLiteral("主站");
        site.url = QStringLiteral("https://larkvale.example");
        config.officialWebsites = {site};
        AppConfigService::instance().useConfig(config);
    }
    void afterClose() override
    {
        // The service is a singleton: its server and the fixed address source would otherwise
        // carry over into later tests.
        TvAuthService::instance().stopServer();
        TvAuthService::instance().setAddressSource({});
    }
};

TEST_F(AccountPageShots, ProfilePage)
{
    show(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"));
    window()->setColor(QColor(0x1A1A2E));  // the main frame's background shows through
    save(QStringLiteral("profile.png"), std::chrono::milliseconds(800));
}

TEST_F(AccountPageShots, ProfilePageScrolledToTheSettings)
{
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"));
    window()->setColor(QColor(0x1A1A2E));
    // Gives the page time to load and lay out its content before a scroll position is set on it.
    spinFor(std::chrono::milliseconds(500));
    // The scrolling item is recognised by its contentY property, and only among the direct
    // children; if it moved one level deeper, the picture would show the top of the page.
    for (QQuickItem* child : item->childItems()) {
        if (child->property("contentY").isValid())
            child->setProperty("contentY", 520);
    }
    save(QStringLiteral("profile-settings.png"), std::chrono::milliseconds(400));
}

TEST_F(AccountPageShots, MoreOptionsPage)
{
    show(QStringLiteral("qrc:/Pendrix/Account/MoreOptions.qml"));
    save(QStringLiteral("more-options.png"), std::chrono::milliseconds(800));
}

TEST_F(AccountPageShots, DeleteAccountFinalConfirmation)
{
    QQuickItem* item = show(MoreOptions::kDeleteConfirmPage, {{QStringLiteral("phrase"), MoreOptions::kDeletePhrase}},
                            QSize(360, 220));
    window()->setColor(QColor(0x1A1A2E));
    // Margins of 16 on both sides: 16 + 328 = 344, which leaves 16 of the window's 360.
    item->setX(16);
    item->setWidth(328);
    item->setY(16);
    save(QStringLiteral("delete-confirm-empty.png"), std::chrono::milliseconds(300));
    // The lookup goes by objectName, so the field in the QML has to keep that name. Setting the
    // text to the required phrase stands in for typing it.
    page()->findChild<QObject*>(QStringLiteral("phraseField"))->setProperty("text", MoreOptions::kDeletePhrase);
    save(QStringLiteral("delete-confirm-typed.png"), std::chrono::milliseconds(300));
}

TEST_F(AccountPageShots, TvLoginPage)
{
    TvAuthService& service = TvAuthService::instance();
    service.setListenAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port, so a busy one cannot spoil the picture.
    service.setPort(0);
    // A fixed address in place of the machine's own keeps the picture the same on every computer.
    service.setAddressSource([] { return QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.20"))}; });
    show(QStringLiteral("qrc:/Pendrix/Account/TvLoginScreen.qml"), {}, QSize(960, 540));
    save(QStringLiteral("tv-login.png"), std::chrono::milliseconds(800));

    // The first page is closed before the source changes, so the second picture comes from a page
    // opened with no address at all.
    pages.close();
    service.setAddressSource([] { return QList<QHostAddress>{}; });
    show(QStringLiteral("qrc:/Pendrix/Account/TvLoginScreen.qml"), {}, QSize(960, 540));
    save(QStringLiteral("tv-login-no-address.png"), std::chrono::milliseconds(500));
}

TEST_F(AccountPageShots, SignInPages)
{
    show(QStringLiteral("qrc:/Pendrix/Account/ForgotPasswordScreen.qml"));
    save(QStringLiteral("forgot-password.png"), std::chrono::milliseconds(600));
    show(QStringLiteral("qrc:/Pendrix/Account/RegisterScreen.qml"));
    save(QStringLiteral("register.png"), std::chrono::milliseconds(1200));
    show(QStringLiteral("qrc:/Pendrix/Account/AboutScreen.qml"));
    save(QStringLiteral("about.png"), std::chrono::milliseconds(1200));
}

}  // namespace account_page_shots_test
}  // namespace app::test
