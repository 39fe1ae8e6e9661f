// Pictures of the layers over the pages (dialogs, sheets, previews, the tour, toasts), in light and
// dark, for people to look at: the real pages in a 400 x 700 off-screen window with the shell's
// overlays over them, saved as PNG files into the folder named by PENDRIX_PAGE_SHOTS. Skipped when
// that is not set.

#include "page_shot_test.h"

#include "config/app_config_service.h"
#include "fakes/fake_http_server.h"
#include "platform/preferences.h"
#include "screens/account/more_options.h"
#include "screens/home/notice_detail_dialog.h"
#include "ui/dialog_service.h"
#include "ui/qml_network_factory.h"
#include "ui/shell_palette.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QTest>

namespace app::test {
namespace layer_shots_test {

// Drives the real QML pages and dialogs to chosen states and saves a light and a dark PNG of each;
// nothing compares the pictures, so a test fails only when a step on the way to them does. A test
// builds a scene with showScene, opens a layer through the same services and page models the app
// uses, then calls shoot, which waits and grabs the window. The dialog service, navigation
// service, palette and configuration are shared by the whole process, so each pass starts from a
// fresh scene and clears what it opened. NavigatorShots adds a navigator with routes for the pages
// that must be pushed.
class LayerShots : public PageShotTest {
protected:
    void beforeSignIn() override
    {
        // Edits a copy of the configuration in force, so all settings but these two keep their
        // values. FirstRunTour needs the guide switched on.
        AppConfig config = AppConfigService::instance().config();
        config.customerService.crisp.websiteId = QStringLiteral("site-1");
        config.customerService.showFirstTimeGuide = true;
        AppConfigService::instance().useConfig(config);
    }
    void TearDown() override
    {
        // Dialogs are closed while the scene that shows them still exists. Then the items go
        // before their window, and both before the engine that made them.
        DialogService::instance().reset();
        scene.reset();
        sceneWindow.reset();
        sceneEngine.reset();
        ShellPalette::instance().setDark(false);
        NavigationService::instance().attachNavigator(&navigator);
        PageShotTest::TearDown();
    }

    // A window with this QML body (pages) and the shell's overlays over it.
    QQuickItem* showScene(const QByteArray& body, bool dark)
    {
        // Tests call this once per theme, so the previous scene is taken down first, in the same
        // order as in TearDown. Assigning the new engine first would destroy the old one under its
        // living items.
        DialogService::instance().reset();
        scene.reset();
        sceneWindow.reset();
        sceneEngine = std::make_unique<QQmlEngine>();
        sceneEngine->addImportPath(QStringLiteral("qrc:/"));
        QmlNetworkFactory::install(sceneEngine.get());  // the pictures from the web, as in the module
        // Set before the component is created, so the scene starts in its theme and no colour
        // change is caught halfway in the picture.
        ShellPalette::instance().setDark(dark);
        QQmlComponent component(sceneEngine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Pendrix.Ui\nimport Pendrix.Account\n"
                          "import Pendrix.Home\nimport Pendrix.Shell\n"
                          "Item { id: root; width: 400; height: 700\n"
                          "Rectangle { anchors.fill: parent; color: ShellPalette.dark ? \"#1A1A2E\" : \"#F8FAFC\" }\n"
                              + body + "\nShellOverlays { anchors.fill: parent; z: 100 }\n}",
                          QUrl(QStringLiteral("qrc:/test/LayerScene.qml")));
        // Built inside the window, as the root view's items are, so that the toast finds the window's
        // overlay layer.
        sceneWindow = std::make_unique<QQuickWindow>();
        sceneWindow->resize(400, 700);
        // The result is null when the QML has an error or its root is not an item. The caller then
        // gets nullptr and the test is already marked as failed.
        scene.reset(qobject_cast<QQuickItem*>(component.beginCreate(sceneEngine->rootContext())));
        if (!scene) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // This sets only the visual parent. The scene pointer still owns the item, which is why it
        // must be reset before the window.
        scene->setParentItem(sceneWindow->contentItem());
        component.completeCreate();
        sceneWindow->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sceneWindow.get()));
        return scene.get();
    }

    // Saves the window under the name plus its theme: "layer-tour" with dark true becomes
    // layer-tour-dark.png. The wait runs first, so that opening animations and loading images can
    // finish; slower layers pass a longer one. A failed save ends only this helper, and the test
    // goes on to its next picture.
    void shoot(const QString& name, bool dark, std::chrono::milliseconds after = std::chrono::milliseconds(700))
    {
        spinFor(after);
        const QImage image = sceneWindow->grabWindow();
        QDir().mkpath(PageWindow::shotsFolder());
        const QString file = name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        ASSERT_TRUE(image.save(QDir(PageWindow::shotsFolder()).filePath(file))) << file.toStdString();
    }

    // Lists the item and everything beneath it, each parent before its children. It follows visual
    // children, so it also finds items whose QObject parent lies elsewhere.
    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }
    // Compares the "source" property, not an accessible name, and accepts a partial match:
    // "/banner.png" finds the image whatever host and port precede it. Items without a source give
    // an empty string and are passed over.
    QQuickItem* named(const QString& accessibleName) const
    {
        for (QQuickItem* item : allItems(sceneWindow->contentItem())) {
            if (item->isVisible() && item->property("source").toString().contains(accessibleName))
                return item;
        }
        return nullptr;
    }
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(sceneWindow.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // Declared in this order because members are destroyed in reverse: the scene, then the window,
    // then the engine.
    std::unique_ptr<QQmlEngine> sceneEngine;
    std::unique_ptr<QQuickWindow> sceneWindow;
    std::unique_ptr<QQuickItem> scene;
};

TEST_F(LayerShots, NoticeWithItsImagePreviewOpen)
{
    // Lives outside the loop, so the banner's address stays valid for both themes.
    FakeHttpServer images;
    ASSERT_NE(images.start(), 0);
    images.route("GET", "/banner.png", FakeResponse::text(pngOf(320, 160, 0x6366F1), "image/png"));

    for (const bool dark : {false, true}) {
        showScene("", dark);
        Notice notice;
        notice.id = 1;
        notice.title = QStringLiteral("春节活动上线");
        notice.content = QStringLiteral("<p>活动期间 <b>全场八折</b>。</p>");
        notice.imgUrl = images.url("/banner.png").toString();
        notice.createdAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0)).toSecsSinceEpoch();
        NoticeDetailDialog::showSingle(notice);  // runs until the dialog closes
        shoot(QStringLiteral("layer-notice"), dark);
        // The wait in the shoot above also gives the banner time to load and show. If no visible
        // item has it as source, click fails on the null pointer.
        click(named(QStringLiteral("/banner.png")));
        shoot(QStringLiteral("layer-notice-preview"), dark);
    }
}

// The bodies a notice can have: an SSPanel announcement (its title repeated as a heading), ordinary
// Markdown with emphasis, a list and a table, and hostile bodies past the bounds of rich text.
TEST_F(LayerShots, NoticeBodies)
{
    // The two long bodies are nearly equal in length, 3 x 21333 = 63999 and 2 x 32000 = 64000
    // characters, but one is made of paragraph breaks and the other of emphasis marks.
    const struct {
        const char* name;
        QString content;
    } bodies[] = {
        {"layer-notice-sspanel", QStringLiteral("<h1>系统维护通知</h1><p>今晚 23:00 维护。</p>")},
        {"layer-notice-markdown",
         QStringLiteral("# 春节活动\n\n亲爱的用户，**春节期间**全场 *八五折*，详见 [活动页](https://example.com/spring)。\n\n"
                        "- 活动时间：2 月 1 日至 2 月 15 日\n- 每个账号限购 `1` 次\n\n> 如有疑问，请联系客服。\n\n"
                        "| 套餐 | 活动价 |\n|---|---|\n| 月付 | **17** |\n")},
        {"layer-notice-hostile-paragraphs", QStringLiteral("a\n\n").repeated(21333)},
        {"layer-notice-hostile-emphasis", QStringLiteral("*a").repeated(32000)},
    };
    for (const auto& body : bodies) {
        for (const bool dark : {false, true}) {
            showScene("", dark);
            Notice notice;
            notice.id = 1;
            notice.title = QStringLiteral("系统维护通知");
            notice.content = body.content;
            notice.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 30)).toSecsSinceEpoch();
            NoticeDetailDialog::showSingle(notice);  // runs until the dialog closes
            shoot(QString::fromLatin1(body.name), dark);
        }
    }
}

TEST_F(LayerShots, ColouredDialogActions)
{
    for (const bool dark : {false, true}) {
        showScene("", dark);
        MoreOptions options;
        options.clearCache();  // waits on its dialog
        shoot(QStringLiteral("layer-clear-cache"), dark);
        // Closes the cache dialog without choosing its action, so that the deletion warning is
        // photographed alone.
        DialogService::instance().reset();
        options.deleteAccount();
        shoot(QStringLiteral("layer-delete-warning"), dark);
        // Answers the warning by its button label, which takes the deletion on to its final
        // dialog. That one is only photographed and then closed by the reset, never confirmed.
        DialogService::instance().choose(QStringLiteral("继续"));
        shoot(QStringLiteral("layer-delete-final"), dark);
        DialogService::instance().reset();
    }
}

TEST_F(LayerShots, FirstRunTour)
{
    for (const bool dark : {false, true}) {
        // Removed in each pass, not once, because showing the tour in the light pass may record it
        // as seen and the dark pass would then have none.
        Preferences::instance().remove(QStringLiteral("customer_service_guide_shown"));
        QQuickItem* root = showScene("ProfileScreen { objectName: \"profile\"; anchors.fill: parent; anchors.topMargin: 28 }", dark);
        ASSERT_NE(root, nullptr);
        QObject* profile = root->findChild<QObject*>(QStringLiteral("profile"));
        ASSERT_NE(profile, nullptr);
        // The page stands alone here, with no navigator or tab frame round it, so the test itself
        // tells the model that the page is visible.
        QMetaObject::invokeMethod(profile->property("model").value<QObject*>(), "onPageVisible");
        shoot(QStringLiteral("layer-tour"), dark, std::chrono::milliseconds(1200));
    }
}


// The advanced settings page in the root navigator, with the routes the root application gives.
class NavigatorShots : public LayerShots {
protected:
    QQuickItem* showNavigator(bool dark)
    {
        // Pages and routes of an earlier pass are dropped first, and the new routes are in place
        // before the navigator is created.
        NavigationService::instance().reset();
        NavigationService::instance().setRoutes(
            {{QStringLiteral("/proxy-settings"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ProxySettingsScreen.qml"))},
             {QStringLiteral("/custom-rules"), QUrl(QStringLiteral("qrc:/Pendrix/Account/CustomRulesScreen.qml"))},
             {QStringLiteral("/main"), QUrl(QStringLiteral("qrc:/Pendrix/Home/MainScreen.qml"))},
             {QStringLiteral("/profile"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"))},
             {QStringLiteral("/shop"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/ShopScreen.qml"))}});
        return showScene("ShellNavigator { objectName: \"navigator\"; anchors.fill: parent }", dark);
    }
    // Page models are plain QObject children of items, so each item's children() is searched and
    // the first match wins. Only the start of the class name is compared, because QML can add a
    // suffix to the type it creates, as in app::MainScreen_QML_12.
    QObject* topPageModel(const char* typeName) const
    {
        for (QQuickItem* item : allItems(sceneWindow->contentItem())) {
            for (QObject* child : item->children()) {
                if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(typeName)))
                    return child;
            }
        }
        return nullptr;
    }
};

TEST_F(NavigatorShots, CustomRulesSheetOverTheAdvancedSettings)
{
    for (const bool dark : {false, true}) {
        showNavigator(dark);
        NavigationService::instance().pushNamed(QStringLiteral("/proxy-settings"));
        // The page has to be created by the push before its model can be found.
        spinFor(std::chrono::milliseconds(500));
        QObject* vm = topPageModel("app::ProxySettingsScreen");
        ASSERT_NE(vm, nullptr);
        QMetaObject::invokeMethod(vm, "openCustomRules");
        shoot(QStringLiteral("layer-custom-rules"), dark, std::chrono::milliseconds(1200));
        DialogService::instance().reset();
        NavigationService::instance().reset();
    }
}

TEST_F(NavigatorShots, PortDialogWithItsToast)
{
    for (const bool dark : {false, true}) {
        showNavigator(dark);
        NavigationService::instance().pushNamed(QStringLiteral("/proxy-settings"));
        spinFor(std::chrono::milliseconds(500));
        QObject* vm = topPageModel("app::ProxySettingsScreen");
        ASSERT_NE(vm, nullptr);
        QMetaObject::invokeMethod(vm, "openPortDialog");
        spinFor(std::chrono::milliseconds(300));
        // The page refuses port 80, so savePort raises a toast and leaves the dialog open, which
        // puts both in one picture.
        vm->setProperty("portText", QStringLiteral("80"));
        QMetaObject::invokeMethod(vm, "savePort");
        shoot(QStringLiteral("layer-port-toast"), dark, std::chrono::milliseconds(500));
        QMetaObject::invokeMethod(vm, "closePortDialog");
        NavigationService::instance().reset();
    }
}

TEST_F(NavigatorShots, ProfileTabScrolled)
{
    for (const bool dark : {false, true}) {
        showNavigator(dark);
        NavigationService::instance().pushNamed(QStringLiteral("/main"));
        spinFor(std::chrono::milliseconds(800));
        QObject* frame = topPageModel("app::MainScreen");
        ASSERT_NE(frame, nullptr);
        const QVariantList tabs = frame->property("tabs").toList();
        // The profile is the last tab, and its index is taken from the current list: with four
        // tabs it is 3. Q_ARG must name the exact parameter type, hence the cast to int.
        QMetaObject::invokeMethod(frame, "tapTab", Q_ARG(int, static_cast<int>(tabs.size()) - 1));
        spinFor(std::chrono::milliseconds(800));
        for (QQuickItem* item : allItems(sceneWindow->contentItem())) {
            // Picks the visible scrolling areas with content clearly taller than the 700 pixel
            // window, which leaves out short lists and pages on hidden tabs. Views derived from
            // Flickable match as well.
            if (item->inherits("QQuickFlickable") && item->isVisible() && item->property("contentHeight").toDouble() > 800)
                item->setProperty("contentY", 180);
        }
        shoot(QStringLiteral("layer-profile-scrolled"), dark, std::chrono::milliseconds(500));
        NavigationService::instance().reset();
    }
}

}  // namespace layer_shots_test
}  // namespace app::test
