// The picture preview on an offscreen window under the shell's overlays, pressed with the mouse: the
// save button saves and shows the outcome (the green check and a toast, or the red snack bar) while the
// preview stays open; the picture, the close button and the double tap still do what they did.

#include "common/page_window.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "module/qml_modules.h"
#include "platform/standard_paths.h"
#include "screens/home/image_preview.h"
#include "ui/dialog_service.h"
#include "ui/qml_network_factory.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace app::test {
namespace image_preview_view_test {

// Runs the real QML scene in a window. showPreview builds a page and opens the preview over it,
// click presses at fixed points of that window, and the finders walk the item tree afresh on each
// call, because the preview's items come and go with the dialog. What happened is then read from
// the items, the ImagePreview object and the message services.
class ImagePreviewViewTest : public AppTest {
protected:
    void SetUp() override
    {
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded; a later
        // call has no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        engine.addImportPath(QStringLiteral("qrc:/"));
        QmlNetworkFactory::install(&engine);  // the pictures from the web, as in the module
        DialogService::instance().reset();
        ToastService::instance().reset();
        SnackBarService::instance().reset();
        ASSERT_NE(server.start(), 0);
        server.route("GET", "/photo.png", FakeResponse::text(pngOf(1200, 800, 0x6366F1), "image/png"));
    }
    void TearDown() override
    {
        // The dialogs close while the window and the scene still exist. The scene then goes before
        // its window, and both go before the engine, which is a member and lives until the fixture
        // is destroyed. The palette is shared, so a dark round must not leak into the next test.
        DialogService::instance().reset();
        root.reset();
        window.reset();
        ShellPalette::instance().setDark(false);
    }

    // A 400 x 700 window with a page that counts its taps under the shell's overlays, and the preview of
    // the photo opened over it as the notice dialog opens it.
    void showPreview(bool dark = false)
    {
        ShellPalette::instance().setDark(dark);
        QQmlComponent component(&engine);
        // The tap counter on the page shows whether a press fell through the preview. The overlays
        // lie above the page because of their z of 100.
        component.setData("import QtQuick\nimport Pendrix.Ui\n"
                          "Item { id: root; width: 400; height: 700; property int pageTaps: 0\n"
                          "  Rectangle { anchors.fill: parent; color: ShellPalette.background\n"
                          "    TapHandler { onTapped: root.pageTaps++ } }\n"
                          "  ShellOverlays { anchors.fill: parent; z: 100 } }",
                          QUrl(QStringLiteral("qrc:/test/PreviewScene.qml")));
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 700);
        // Creation is split in two so that the scene already has its place in the window when its
        // completion handlers run. A scene that fails to load gives null here, and the component's
        // error text is printed.
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        // This sets only the visual parent; the unique_ptr still owns the scene.
        root->setParentItem(window->contentItem());
        component.completeCreate();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        // Every call makes a new flag, so a preview from an earlier round that finishes late
        // cannot mark the new one as closed. The coroutine holds its own share, which keeps the
        // flag alive even after this member points to another.
        closed = std::make_shared<bool>(false);
        // The address and the flag are passed as parameters, not captured. Parameters are copied
        // into the coroutine, while captures would live in the lambda object, which is gone at the
        // end of this statement although the coroutine is still waiting for the preview to close.
        [](QString url, std::shared_ptr<bool> out) -> QCoro::Task<> {
            co_await ImagePreview::show(std::move(url));
            *out = true;
        }(photoUrl(), closed);
        // Status 1 is Ready for a QML Image, so the tests start pressing only when the photo has
        // been loaded and decoded.
        ASSERT_TRUE(waitUntil([&] { return picture() != nullptr && picture()->property("status").toInt() == 1; }, 20s));
        spinFor(100ms);
    }

    QString photoUrl() const { return server.url("/photo.png").toString(); }
    // Goes through the visual tree depth first with the parent before its children, so the finders
    // below return the outermost match.
    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }
    QQuickItem* picture() const
    {
        for (QQuickItem* item : allItems(window->contentItem())) {
            // Asking for a valid status as well skips an outer item that merely carries the same
            // address in a source property.
            if (item->property("source").toUrl().toString() == photoUrl() && item->property("status").isValid())
                return item;
        }
        return nullptr;
    }
    QQuickItem* itemWithText(const QString& text) const
    {
        for (QQuickItem* item : allItems(window->contentItem())) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    }
    ImagePreview* model() const
    {
        for (QQuickItem* item : allItems(window->contentItem())) {
            // The model is a plain object and not a visual item, so it does not appear among the
            // child items and is looked for as a direct child of each. Null means that no preview
            // is in the window.
            if (auto* found = item->findChild<ImagePreview*>(QString(), Qt::FindDirectChildrenOnly))
                return found;
        }
        return nullptr;
    }
    // Both sides must agree: the service still lists a dialog, and the coroutine that waits for
    // the preview has not gone on.
    bool open() const { return !DialogService::instance().openIds().isEmpty() && !*closed; }
    void click(QPoint at)
    {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
        spinFor(50ms);
    }
    // Longer than the double-tap time, after which a single tap on the picture would have closed it.
    static void pastTheDoubleTapTime() { spinFor(500ms); }
    void shot(const QString& name)
    {
        // Pictures are taken only when a folder for them is set; otherwise the tests run without
        // this extra wait.
        if (PageWindow::shotsFolder().isEmpty())
            return;
        spinFor(300ms);
        QDir().mkpath(PageWindow::shotsFolder());
        EXPECT_TRUE(window->grabWindow().save(QDir(PageWindow::shotsFolder()).filePath(name)));
    }

    // Window coordinates that depend on the width of 400 set in showPreview: the save button is 36
    // from the left edge, the close button 400 - 36 = 364. Both must follow if the window size or
    // the button layout changes.
    static constexpr QPoint kSaveButton{36, 36};
    static constexpr QPoint kCloseButton{364, 36};

    FakeHttpServer server;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    std::shared_ptr<bool> closed;
};

TEST_F(ImagePreviewViewTest, SavingShowsTheSavedStateAndAToastAndThePreviewStays)
{
    for (const bool dark : {false, true}) {
        ToastService::instance().reset();
        ASSERT_NO_FATAL_FAILURE(showPreview(dark));
        ASSERT_NE(model(), nullptr);
        click(kSaveButton);
        ASSERT_TRUE(waitUntil([&] { return model() && model()->isSaved(); }));
        pastTheDoubleTapTime();
        EXPECT_TRUE(open());
        EXPECT_EQ(ToastService::instance().history().last().kind, ToastService::Success);
        EXPECT_EQ(ToastService::instance().history().last().text, QStringLiteral("图片已保存到相册"));
        // The press on the button must not reach the page under the preview.
        EXPECT_EQ(root->property("pageTaps").toInt(), 0);
        shot(dark ? QStringLiteral("image_preview_saved_dark.png") : QStringLiteral("image_preview_saved_light.png"));

        // Once saved the button no longer reacts, and a press on it still does not close the preview.
        const int saved = int(QDir(ImagePreview::albumFolder()).entryList(QDir::Files).size());
        click(kSaveButton);
        pastTheDoubleTapTime();
        EXPECT_TRUE(open());
        EXPECT_EQ(QDir(ImagePreview::albumFolder()).entryList(QDir::Files).size(), saved);

        click(kCloseButton);
        ASSERT_TRUE(waitUntil([&] { return *closed; }));
        EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    }
}

TEST_F(ImagePreviewViewTest, AFailedSaveShowsTheRedSnackBarAndThePreviewStays)
{
    // The album cannot be made: a file stands where its folder would be.
    QDir().mkpath(StandardPaths::pictures());
    QFile blocker(ImagePreview::albumFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const bool dark : {false, true}) {
        SnackBarService::instance().reset();
        ASSERT_NO_FATAL_FAILURE(showPreview(dark));
        click(kSaveButton);
        const QString text = QStringLiteral("保存失败，请检查存储权限后重试");
        ASSERT_TRUE(waitUntil([&] { return itemWithText(text) != nullptr; }));
        EXPECT_EQ(SnackBarService::instance().background(), QColor(0xF4, 0x43, 0x36));
        // The colour is also read from the item around the text, so the test covers what is drawn
        // and not only what the service reports.
        EXPECT_EQ(itemWithText(text)->parentItem()->property("color").value<QColor>(), QColor(0xF4, 0x43, 0x36));
        shot(dark ? QStringLiteral("image_preview_save_failed_dark.png") : QStringLiteral("image_preview_save_failed_light.png"));
        pastTheDoubleTapTime();
        EXPECT_TRUE(open());
        EXPECT_FALSE(model()->isSaved());
        EXPECT_FALSE(model()->isSaving());
        // This test never presses the close button, so the preview is closed through the service
        // before the next round opens another one.
        DialogService::instance().reset();
        spinFor(50ms);
    }
    // Other snack bars keep their dark grey.
    SnackBarService::instance().show(QStringLiteral("无法打开该链接"));
    // Shown after red ones, this proves that the red belongs to the single message and does not
    // stick to the service.
    EXPECT_EQ(SnackBarService::instance().background(), QColor(0x32, 0x32, 0x32));
}

TEST_F(ImagePreviewViewTest, ADoubleTapZoomsAndASingleTapOnThePictureCloses)
{
    ASSERT_NO_FATAL_FAILURE(showPreview());
    QQuickItem* preview = picture();
    // Climbs from the picture to the nearest item that has a zoomScale property, so the test does
    // not depend on how many items lie between. The loop ends with null if there is none.
    while (preview && !preview->property("zoomScale").isValid())
        preview = preview->parentItem();
    ASSERT_NE(preview, nullptr);
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, QPoint(200, 350));
    pastTheDoubleTapTime();
    EXPECT_TRUE(open());
    EXPECT_DOUBLE_EQ(preview->property("zoomScale").toReal(), 2.5);

    // The wait after the double click keeps this press from being joined to it. The close itself
    // comes only after the double-tap time has run out, hence the wait on the flag.
    click({200, 500});
    ASSERT_TRUE(waitUntil([&] { return *closed; }));
    EXPECT_EQ(root->property("pageTaps").toInt(), 0);
}

}  // namespace image_preview_view_test
}  // namespace app::test
