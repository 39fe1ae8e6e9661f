// The shared QML pieces on a real (offscreen) window: dialogs, buttons, page header, flags, navigator
// and the window chrome.

#include "recording_window_host.h"
#include "tray_test_support.h"

#include "common/test_support.h"
#include "module/qml_modules.h"
#include "shell/tray/tray_service.h"
#include "shell/window/window_control_hooks.h"
#include "shell/window/window_service.h"
#include "ui/window_controls.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

namespace {

// Fixture that runs a piece of QML in a window of its own. Window commands go to the recording
// host, and dialogs and pages to the shared services, which are reset around each test. show()
// must come first, because find(), itemWithText() and click() read the root or window it creates.
class ShellQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        engine.addImportPath(QStringLiteral("qrc:/"));
        DialogService::instance().reset();
        NavigationService::instance().reset();
        WindowService::instance().setHost(&host);
        WindowControls::setHooks(windowControlHooks());  // as the module start-up does
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        NavigationService::instance().reset();
        WindowService::instance().setHost(nullptr);
    }

    // Shows a 400 x 700 window holding the given QML body.
    QQuickItem* show(const QByteArray& body)
    {
        QQmlComponent component(&engine);
        // The body sits inside an Item with the id root, so properties it declares belong to that
        // item: a handler writes root.presses and the test reads root->property("presses").
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Pendrix.Ui\nimport Pendrix.State\nimport Pendrix.Shell\n"
                          "Item { id: root; width: 400; height: 700\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        // A syntax error or unknown type gives no root. The component's error text is then
        // recorded and null returned, which the callers' ASSERT_TRUE turns into an early end.
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 700);
        root->setParentItem(window->contentItem());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return root.get();
    }

    // Every item of the visual tree below the root (Repeater delegates included).
    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }

    QQuickItem* find(const char* objectName) const
    {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->objectName() == QLatin1String(objectName))
                return item;
        }
        return nullptr;
    }

    // The first visible item whose "text" property is this text.
    QQuickItem* itemWithText(const QString& text) const
    {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    }

    void click(QQuickItem* item, QPointF at = QPointF(-1, -1))
    {
        ASSERT_NE(item, nullptr);
        // A negative x, the default, stands for the centre; any other point is taken in the item's
        // own coordinates and then mapped to the window.
        const QPointF local = at.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : at;
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
        test::spinFor(30ms);
    }

    // Members are destroyed from the last to the first, so the root item goes before the window
    // that shows it and the engine outlives both.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    test::RecordingWindowHost host;
};

// Runs a task to its end beside the test and puts the value in out, which is empty until then. The
// task is taken by value so the coroutine frame owns it, and the caller must keep out alive.
// Callers ignore the returned task because a QCoro coroutine starts at once and continues without
// it.
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

}  // namespace

TEST_F(ShellQmlTest, OverlaysPresentDialogsAndTheirButtonsAnswer)
{
    ASSERT_TRUE(show("ShellOverlays { anchors.fill: parent }"));
    std::optional<bool> confirmed;
    keep(DialogService::instance().confirm(QStringLiteral("删除账户"), QStringLiteral("此操作不可撤销"), QStringLiteral("删除")),
         &confirmed);
    test::spinFor(50ms);
    ASSERT_NE(itemWithText(QStringLiteral("此操作不可撤销")), nullptr);
    click(itemWithText(QStringLiteral("删除")));
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.has_value(); }, 2s));
    EXPECT_TRUE(*confirmed);
    test::spinFor(30ms);
    EXPECT_EQ(itemWithText(QStringLiteral("此操作不可撤销")), nullptr);

    // A tap on the barrier closes a dismissible dialog without an answer, and not one that forbids it.
    DialogRequest stay;
    stay.title = QStringLiteral("核心启动失败");
    stay.dismissible = false;
    // The first value is the id that comes back as the answer, the second the label on the button:
    // clicking "我知道了" yields "ok".
    stay.actions = {{QStringLiteral("ok"), QStringLiteral("我知道了"), DialogAction::Filled}};
    std::optional<QVariant> answer;
    keep(DialogService::instance().open(stay), &answer);
    test::spinFor(50ms);
    // (10, 10) lies on the barrier, outside the dialog. Since dismissible is false the answer must
    // remain empty until the button is clicked.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    test::spinFor(50ms);
    EXPECT_FALSE(answer);
    click(itemWithText(QStringLiteral("我知道了")));
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_EQ(answer->toString(), QStringLiteral("ok"));

    // Cleared because has_value() would otherwise still be true from the first dialog and the wait
    // would end at once.
    confirmed.reset();
    keep(DialogService::instance().confirm(QStringLiteral("t"), QStringLiteral("m")), &confirmed);
    test::spinFor(50ms);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.has_value(); }, 2s));
    EXPECT_FALSE(*confirmed);
}

TEST_F(ShellQmlTest, LoadingButtonsIgnoreTaps)
{
    ASSERT_TRUE(show(R"(
        property int presses: 0
        property int refreshes: 0
        Column {
            GradientButton { objectName: "go"; width: 300; height: 52; text: "连接"; loading: true; onClicked: root.presses++ }
            HeaderRefreshButton { objectName: "refresh"; loading: true; onClicked: root.refreshes++ }
        })"));
    QQuickItem* go = find("go");
    QQuickItem* refresh = find("refresh");
    click(go);
    click(refresh);
    EXPECT_EQ(root->property("presses").toInt(), 0);
    EXPECT_EQ(root->property("refreshes").toInt(), 0);
    // The same two buttons then count one press each, which shows that the earlier clicks did hit
    // them and were held back by loading alone.
    go->setProperty("loading", false);
    refresh->setProperty("loading", false);
    click(go);
    click(refresh);
    EXPECT_EQ(root->property("presses").toInt(), 1);
    EXPECT_EQ(root->property("refreshes").toInt(), 1);
}

TEST_F(ShellQmlTest, PageHeaderClosesThePageOrRunsOnlyItsHandler)
{
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    std::optional<QVariant> result;
    // The stack is "/main" plus this page, depth 2. The header with a handler must leave it at 2;
    // the plain one pops the page, which also completes the pending push.
    keep(NavigationService::instance().push(PageRoute{QStringLiteral("qrc:/Page.qml")}), &result);
    ASSERT_TRUE(show(R"(
        property int backs: 0
        Column {
            PageHeader { objectName: "plain"; width: 400; title: "关于" }
            PageHeader { objectName: "handled"; width: 400; title: "设置"; backHandler: function() { root.backs++ } }
        })"));
    // (34, 30) is near the left end of the header, where the back button lies; the centre would
    // hit the drag area instead.
    click(find("handled"), QPointF(34, 30));
    EXPECT_EQ(root->property("backs").toInt(), 1);
    EXPECT_EQ(NavigationService::instance().depth(), 2);
    click(find("plain"), QPointF(34, 30));
    EXPECT_EQ(NavigationService::instance().depth(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 1s));

    // Dragging the title moves the window.
    QQuickItem* header = find("plain");
    const QPoint start = header->mapToScene(QPointF(200, 30)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
    // Five moves of 10 pixels make 50 in all, enough for the press to be taken as a drag and not
    // as a tap.
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(window.get(), start + QPoint(i * 10, 0));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(50, 0));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("startDragging")));
}

TEST_F(ShellQmlTest, WindowChromeDragsFromItsStripAndLetsTapsThrough)
{
    ASSERT_TRUE(show(R"(
        property int taps: 0
        WindowChrome {
            anchors.fill: parent
            Rectangle {
                objectName: "content"
                width: 400; height: 100; color: "red"
                TapHandler { onTapped: root.taps++ }
            }
        })"));
    QQuickItem* content = find("content");
    click(content, QPointF(100, 20));  // inside the drag strip
    EXPECT_EQ(root->property("taps").toInt(), 1);

    const QPoint start = content->mapToScene(QPointF(100, 20)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(window.get(), start + QPoint(i * 10, i * 4));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(50, 20));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("startDragging")));

    // The close button at the top right hides the window to the tray (the desktop shows one).
    test::FakeTrayHost tray;
    TrayService::instance().setHost(&tray);
    // The drag has already left an entry, so the list is emptied to let the final comparison cover
    // the close button alone.
    host.calls.clear();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(400 - 23, 16));
    test::spinFor(30ms);
    // The tray object is local, so the service lets go of it before the test ends.
    TrayService::instance().setHost(nullptr);
    // The order counts: the window is hidden first and leaves the taskbar second; the 1 is the
    // flag true as the recording host writes it.
    EXPECT_EQ(host.calls, QStringList({"hide", "setSkipTaskbar:1"}));
}

TEST_F(ShellQmlTest, CountryFlagShowsThePictureOrTheNeutralIcon)
{
    // The flag emoji is a pair of regional indicator symbols for J and P, which gives jp.svg; the
    // second name has no flag, so its source stays empty.
    ASSERT_TRUE(show(R"(
        Row {
            CountryFlag { objectName: "japan"; nodeName: "🇯🇵 Tokyo 01" }
            CountryFlag { objectName: "none"; nodeName: "剩余流量：10G" }
        })"));
    QQuickItem* japan = find("japan");
    QQuickItem* none = find("none");
    EXPECT_EQ(japan->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/images/icon/svg/country/jp.svg")));
    EXPECT_TRUE(none->property("source").toUrl().isEmpty());
    // The picture becomes ready and replaces the neutral icon.
    const auto iconVisible = [](QQuickItem* flag) {
        for (QQuickItem* child : flag->childItems()) {
            if (child->property("icon").isValid())
                return child->isVisible();
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil([&] { return !iconVisible(japan); }, 3s));
    EXPECT_TRUE(iconVisible(none));
}

TEST_F(ShellQmlTest, NavigatorShowsPushedPagesAndSlidesThemBack)
{
    test::TempFolders folders;
    const QString pagePath = folders.root() + QStringLiteral("/Page.qml");
    QFile page(pagePath);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("import QtQuick\nRectangle { property string label; color: \"#123456\" }\n");
    page.close();
    NavigationService::instance().setRoutes({{QStringLiteral("/"), QUrl::fromLocalFile(pagePath)}});
    ASSERT_TRUE(show("ShellNavigator { objectName: \"nav\"; anchors.fill: parent }"));
    QQuickItem* nav = find("nav");
    NavigationService::instance().resetTo(QStringLiteral("/"));
    test::spinFor(50ms);
    EXPECT_EQ(nav->property("depth").toInt(), 1);
    EXPECT_TRUE(NavigationService::instance().hasNavigator());

    std::optional<QVariant> result;
    keep(NavigationService::instance().push(FadePageRoute(QUrl::fromLocalFile(pagePath).toString(),
                                                          {{QStringLiteral("label"), QStringLiteral("节点")}})),
         &result);
    // The depth rises within push() itself, while the slide is still to come, so the page can be
    // taken from currentItem at once.
    EXPECT_EQ(nav->property("depth").toInt(), 2);
    auto* top = nav->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->property("label").toString(), QStringLiteral("节点"));
    // It slides up from below into its place.
    qreal lowest = top->y();
    ASSERT_TRUE(test::waitUntil([&] {
        // Each poll records the greatest y seen. y grows downwards, so a page that simply appeared
        // in place would leave lowest at 0, while a slide gives more than 100.
        lowest = std::max(lowest, top->y());
        return top->y() == 0 && !nav->property("busy").toBool();
    }, 3s));
    EXPECT_GT(lowest, 100);

    NavigationService::instance().pop(42);
    ASSERT_TRUE(test::waitUntil([&] { return nav->property("depth").toInt() == 1 && result.has_value(); }, 2s));
    EXPECT_EQ(result->toInt(), 42);
}

TEST_F(ShellQmlTest, ABottomSheetWithItsOwnBodyAnswersThroughTheService)
{
    test::TempFolders folders;
    const QString bodyPath = folders.root() + QStringLiteral("/Sheet.qml");
    QFile body(bodyPath);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    // The overlay fills in dialogId, and choice comes from the request's properties, so the body
    // can answer its own dialog without knowing who opened it.
    body.write("import QtQuick\nimport Pendrix.Ui\nimport Pendrix.State\nimport Pendrix.Shell\n"
               "Rectangle { property int dialogId; property string choice; height: 60; color: \"#334455\"\n"
               "  Text { text: \"选择 \" + choice }\n"
               "  TapHandler { onTapped: DialogService.answer(dialogId, choice) } }\n");
    body.close();
    ASSERT_TRUE(show("ShellOverlays { anchors.fill: parent }"));
    DialogRequest sheet;
    sheet.title = QStringLiteral("主题配色");
    sheet.bottomSheet = true;
    sheet.content = QUrl::fromLocalFile(bodyPath);
    sheet.properties = {{QStringLiteral("choice"), QStringLiteral("翡翠绿")}};
    std::optional<QVariant> answer;
    keep(DialogService::instance().open(sheet), &answer);
    QQuickItem* text = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (text = itemWithText(QStringLiteral("选择 翡翠绿"))) != nullptr; }, 2s));
    // Wait until the sheet has come up all the way.
    const auto sheetSlide = [&]() -> qreal {
        // The result -1 means that no item has a slide property; it differs from 0, the value at
        // rest, so a missing sheet is not taken for one that has arrived.
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("slide").isValid())
                return item->property("slide").toReal();
        }
        return -1;
    };
    ASSERT_TRUE(test::waitUntil([&] { return sheetSlide() == 0; }, 3s));
    EXPECT_GT(text->mapToScene(QPointF(0, 0)).y(), 500);  // at the bottom of the window
    // click() uses the position of the text at this moment, so it comes after the slide has ended.
    click(text);
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_EQ(answer->toString(), QStringLiteral("翡翠绿"));
}

// Shadows are pictures of their own, so the software renderer (used where there is no GPU) draws them
// too: the light button casts its tint below itself and nowhere far from it.
TEST_F(ShellQmlTest, ButtonShadowDrawsOnTheSoftwareRenderer)
{
    const QSGRendererInterface::GraphicsApi previous = QQuickWindow::graphicsApi();
    // The graphics API is a process-wide choice that has to be made before the window is created,
    // so it precedes show(), and the former value is put back right after the picture is taken.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ASSERT_TRUE(show(R"(
        Rectangle { anchors.fill: parent; color: "#FFFFFF" }
        GradientButton { x: 50; y: 100; width: 300; height: 52; color: "#FF0000"; isDark: false; text: "连接" })"));
    test::spinFor(100ms);
    const QImage frame = window->grabWindow();
    QQuickWindow::setGraphicsApi(previous);
    ASSERT_FALSE(frame.isNull());
    // Red minus green measures the red tint: plain white gives 255 - 255 = 0, and a pixel of (255,
    // 200, 200) gives 55.
    const auto tint = [&](int x, int y) {
        const QColor c = frame.pixelColor(x, y);
        return c.red() - c.green();
    };
    EXPECT_EQ(frame.pixelColor(200, 126), QColor("#FF0000"));  // the face
    // The button covers y 100 to 152 and x 50 to 350, so 156 is 4 pixels below its edge, 166 is 14
    // and 200 is 48; x = 10 is 40 pixels to its left.
    EXPECT_GT(tint(200, 156), 20);                             // just below it
    EXPECT_GT(tint(200, 156), tint(200, 166));                 // fading
    EXPECT_EQ(tint(200, 200), 0);                              // beyond the blur
    EXPECT_EQ(tint(10, 126), 0);
}
