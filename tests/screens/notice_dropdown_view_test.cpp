// The notice drop-down on an offscreen window with the bell's own model, against a V2Board-style fake
// panel: a further page that comes in on "加载更多" keeps the list where the user had scrolled it.

#include "screens_test_support.h"

#include "common/page_window.h"
#include "config/notice_storage.h"
#include "config/secure_storage.h"
#include "module/qml_modules.h"
#include "panel/notice_api.h"
#include "screens/home/notice_button.h"
#include "ui/shell_palette.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace app::test {
namespace notice_dropdown_view_test {

// Sets up twelve notices on the fake panel, a bell that reads them and a real window showing the
// drop-down. The bell takes five at a time, so the count goes 5, 10, 12.
class NoticeDropdownViewTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded;
        // later calls have no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        engine.addImportPath(QStringLiteral("qrc:/"));
        ASSERT_TRUE(folder.isValid());
        SecureStorage::Options options;
        // Read marks go to a temporary folder of this test, so no marks are carried over from
        // another run.
        options.folder = folder.path();
        store = std::make_unique<SecureStorage>(options);
        readMarks = std::make_unique<NoticeStorage>(store.get());
        signInDemo();
        panel.notices = nlohmann::ordered_json::array();
        // Each notice is an hour older than the one before: number 1 is dated 1799996400 and
        // number 12 1799956800. Newest first is therefore also the order of the numbers, and
        // notice 5 is the last row of the first page.
        for (int i = 1; i <= 12; ++i) {
            const std::string title = QStringLiteral("公告 %1").arg(i).toStdString();
            panel.notices.push_back({{"id", i},
                                     {"title", title},
                                     {"content", "<p>" + title + " 的内容</p>"},
                                     {"tags", nlohmann::ordered_json::array()},
                                     {"show", 1},
                                     {"created_at", 1800000000 - i * 3600},
                                     {"updated_at", 1700000000}});
        }
    }
    void TearDown() override
    {
        // The scene goes first, because it sits in the window and is bound to the bell. The
        // palette is shared by the process, so a dark run must switch it back for later tests.
        root.reset();
        window.reset();
        bell.reset();
        ShellPalette::instance().setDark(false);
        ScreenTest::TearDown();
    }

    // The drop-down of a bell at the window's top-right corner, opened on page 1.
    void showOpen(bool dark = false)
    {
        ShellPalette::instance().setDark(dark);
        bell = std::make_unique<NoticeButton>(&api, readMarks.get());
        // The first page is loaded before the scene exists, so the list is built with its rows
        // already in place.
        awaitTask(bell->loadNotices());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pendrix.Ui\nimport Pendrix.Home\n"
                          "Rectangle { width: 400; height: 700; color: ShellPalette.background\n"
                          "  property alias model: panel.model\n"
                          "  NoticeDropdownPanel { id: panel; anchors.fill: parent; bellX: 344; bellY: 16 } }",
                          QUrl(QStringLiteral("qrc:/test/NoticeDropdownScene.qml")));
        // The model is handed over as an initial property, so bindings see the bell from the start
        // instead of null. A QML error yields a null root, and the assertion then prints the
        // component's messages.
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue<QObject*>(bell.get())}})));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 700);
        // This sets only the visual parent; the item is still owned by the root pointer.
        root->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        bell->openDropdown();
        spinFor(400ms);  // the drop-down comes in
    }

    // Walks the visual tree, each item before its children. childItems() is used because list rows
    // are visual children and need not be found through QObject parentage.
    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }
    QQuickItem* list() const
    {
        // The C++ class of a ListView is private to Qt Quick, so it is recognised by its class
        // name.
        for (QQuickItem* item : allItems(root.get())) {
            if (item->inherits("QQuickListView"))
                return item;
        }
        return nullptr;
    }
    QQuickItem* itemWithText(const QString& text) const
    {
        // Returns the first visible item with exactly this text, or null. An item without a text
        // property gives an empty string and so cannot match a label.
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    }
    void click(QQuickItem* item)
    {
        // A failed assertion leaves only this helper, and the test goes on. A missing button
        // therefore shows up again as a timeout in the wait that follows the click.
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Members are destroyed in reverse order, so the order here matters: the store outlives the
    // read marks that point to it, and the engine outlives the scene it created.
    QTemporaryDir folder;
    std::unique_ptr<SecureStorage> store;
    std::unique_ptr<NoticeStorage> readMarks;
    NoticeApi api;
    std::unique_ptr<NoticeButton> bell;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(NoticeDropdownViewTest, LoadingMoreKeepsTheListWhereItWasScrolled)
{
    // An ASSERT inside showOpen() only returns from showOpen(), so the failure has to be checked
    // for here to stop the test.
    ASSERT_NO_FATAL_FAILURE(showOpen());
    QQuickItem* rows = list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(bell->noticeCount(), 5);
    // The user scrolls to the end of the first page, where "加载更多" is.
    QMetaObject::invokeMethod(rows, "positionViewAtEnd");
    spinFor(50ms);
    const qreal scrolled = rows->property("contentY").toReal();
    // The list must really have moved; at position 0 a jump back to the top would go unnoticed.
    ASSERT_GT(scrolled, 0);

    click(itemWithText(QStringLiteral("加载更多")));
    ASSERT_TRUE(waitUntil([&] { return bell->noticeCount() == 10 && !bell->loadingMore(); }));
    // Gives the list time to lay out the new rows, so that a late jump would be caught by the next
    // check.
    spinFor(100ms);
    EXPECT_DOUBLE_EQ(rows->property("contentY").toReal(), scrolled);
    EXPECT_EQ(rows->property("count").toInt(), 10);
    // The row that was last before is still in view, and the new rows follow it.
    QQuickItem* fifth = itemWithText(QStringLiteral("公告 5"));
    ASSERT_NE(fifth, nullptr);
    // The position is taken in the list's own coordinates, so a y from 0 up to its height means
    // the top of the row's text is inside the visible part.
    const QPointF at = fifth->mapToItem(rows, QPointF(0, 0));
    EXPECT_GE(at.y(), 0);
    EXPECT_LT(at.y(), rows->height());

    // Further pages go on from there; the last one ends the list.
    QMetaObject::invokeMethod(rows, "positionViewAtEnd");
    spinFor(50ms);
    const qreal further = rows->property("contentY").toReal();
    click(itemWithText(QStringLiteral("加载更多")));
    ASSERT_TRUE(waitUntil([&] { return bell->noticeCount() == 12 && !bell->loadingMore(); }));
    spinFor(100ms);
    EXPECT_FALSE(bell->hasMore());
    // After the last page the list may settle a little higher but not lower, and it must stay
    // beyond the first page's position.
    EXPECT_LE(rows->property("contentY").toReal(), further);
    EXPECT_GT(rows->property("contentY").toReal(), scrolled);
}

// Pictures of the drop-down after a further page, light and dark, for people to look at.
TEST_F(NoticeDropdownViewTest, Shots)
{
    if (PageWindow::shotsFolder().isEmpty())
        GTEST_SKIP() << "PENDRIX_PAGE_SHOTS names no folder";
    // Every round builds a new bell and scene, so both themes start from five notices and are
    // pictured at ten.
    for (const bool dark : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(showOpen(dark));
        QQuickItem* rows = list();
        ASSERT_NE(rows, nullptr);
        QMetaObject::invokeMethod(rows, "positionViewAtEnd");
        spinFor(50ms);
        click(itemWithText(QStringLiteral("加载更多")));
        ASSERT_TRUE(waitUntil([&] { return bell->noticeCount() == 10 && !bell->loadingMore(); }));
        spinFor(300ms);
        // Saving an image does not create folders, so the folder is made first; mkpath() also
        // succeeds when it exists.
        QDir().mkpath(PageWindow::shotsFolder());
        const QString name = dark ? QStringLiteral("notice_dropdown_more_dark.png") : QStringLiteral("notice_dropdown_more_light.png");
        EXPECT_TRUE(window->grabWindow().save(QDir(PageWindow::shotsFolder()).filePath(name)));
    }
}

}  // namespace notice_dropdown_view_test
}  // namespace app::test
