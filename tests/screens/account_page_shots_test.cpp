// Pictures of the account pages with the demo account of the fake panel, for people to look at:
// rendered off screen in a 400 x 700 window (the TV page in 960 x 540) and saved as PNG files into
// the folder named by PENDRIX_PAGE_SHOTS. Skipped when that is not set.

#include "screens_test_support.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "module/qml_modules.h"
#include "panel/tv_auth_service.h"
#include "screens/account/more_options.h"
#include "state/user_provider.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <memory>

namespace app::test {
namespace account_page_shots_test {

class AccountPageShots : public ScreenTest {
protected:
    void SetUp() override
    {
        folder = qEnvironmentVariable("PENDRIX_PAGE_SHOTS");
        if (folder.isEmpty())
            GTEST_SKIP() << "PENDRIX_PAGE_SHOTS names no folder";
        ScreenTest::SetUp();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        NavigationService::instance().attachNavigator(&navigator);
        AppConfig config = AppConfigService::instance().config();
        config.features.depositAmounts = QList<qint64>{1000, 5000};
        config.features.trafficDetail = true;
        config.telegram.groupUrl = QStringLiteral("https://t.me/larkvale_group");
        OfficialWebsite site;
        site.name = QStringLiteral("主站");
        site.url = QStringLiteral("https://larkvale.example");
        config.officialWebsites = {site};
        AppConfigService::instance().useConfig(config);
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
    }

    void TearDown() override
    {
        if (folder.isEmpty())
            return;
        page.reset();
        window.reset();
        engine.reset();
        TvAuthService::instance().stopServer();
        TvAuthService::instance().setAddressSource({});
        awaitTask(UserProvider::instance().logout());
        ScreenTest::TearDown();
    }

    QQuickItem* show(const QString& url, const QVariantMap& properties = {}, QSize size = QSize(400, 700))
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get(), QUrl(url));
        if (component.isReady())
            page.reset(component.createWithInitialProperties(properties));
        if (!page) {
            ADD_FAILURE() << component.errorString().toStdString();
            page = std::make_unique<QQuickItem>();
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        auto* item = qobject_cast<QQuickItem*>(page.get());
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(size));
        window->show();
        return item;
    }

    void save(const QString& name, std::chrono::milliseconds after)
    {
        spinFor(after);
        const QImage image = window->grabWindow();
        ASSERT_TRUE(image.save(QDir(folder).filePath(name)));
    }

    QString folder;
    QObject navigator;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> page;
};

TEST_F(AccountPageShots, ProfilePage)
{
    show(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"));
    window->setColor(QColor(0x1A1A2E));  // the main frame's background shows through
    save(QStringLiteral("profile.png"), std::chrono::milliseconds(800));
}

TEST_F(AccountPageShots, ProfilePageScrolledToTheSettings)
{
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"));
    window->setColor(QColor(0x1A1A2E));
    spinFor(std::chrono::milliseconds(500));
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
    window->setColor(QColor(0x1A1A2E));
    item->setX(16);
    item->setWidth(328);
    item->setY(16);
    save(QStringLiteral("delete-confirm-empty.png"), std::chrono::milliseconds(300));
    page->findChild<QObject*>(QStringLiteral("phraseField"))->setProperty("text", MoreOptions::kDeletePhrase);
    save(QStringLiteral("delete-confirm-typed.png"), std::chrono::milliseconds(300));
}

TEST_F(AccountPageShots, TvLoginPage)
{
    TvAuthService& service = TvAuthService::instance();
    service.setListenAddress(QHostAddress::LocalHost);
    service.setPort(0);
    service.setAddressSource([] { return QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.20"))}; });
    show(QStringLiteral("qrc:/Pendrix/Account/TvLoginScreen.qml"), {}, QSize(960, 540));
    save(QStringLiteral("tv-login.png"), std::chrono::milliseconds(800));

    page.reset();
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
