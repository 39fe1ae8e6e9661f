// The stack of layers on a real (offscreen) window: pages, the shell's dialogs and sheets, the
// toolkit's drop-downs and dialogs, toasts. Back presses close the topmost layer before they reach the
// page, a tap reaches only the topmost layer under it, toasts lie above every dialog, and dialog
// actions answer the press action of the accessibility tree.

#include "screens_test_support.h"

#include "module/qml_modules.h"
#include "screens/account/custom_rules_screen.h"
#include "screens/account/more_options.h"
#include "screens/home/main_screen.h"
#include "screens/home/notice_detail_dialog.h"
#include "fakes/fake_chatwoot_server.h"
#include "fakes/fake_http_server.h"
#include "support/chatwoot_chat_screen.h"
#include "support/customer_service.h"
#include "ui/back_press.h"
#include "config/app_config_service.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/qml_network_factory.h"
#include "ui/shell_palette.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace app::test {
namespace layers_view_test {

class LayersViewTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        engine.addImportPath(QStringLiteral("qrc:/"));
        QmlNetworkFactory::install(&engine);  // the pictures from the web, as in the module
        DialogService::instance().reset();
        ShellPalette::instance().setDark(false);
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        root.reset();
        window.reset();
        // Left on, the accessibility tree keeps following the items of later tests in this process.
        QAccessible::setActive(false);
        MainScreen::setExitAction(nullptr);
        NavigationService::instance().attachNavigator(nullptr);
        ScreenTest::TearDown();
    }

    // A 400 x 700 window with this body under the shell's overlays.
    QQuickItem* show(const QByteArray& body)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Pendrix.Ui\nimport Pendrix.Account\n"
                          "import Pendrix.Home\n"
                          "Item { id: root; width: 400; height: 700\n"
                          "property int pageTaps: 0\nproperty int pageBacks: 0\n"
                              + body + "\nShellOverlays { anchors.fill: parent; z: 100 }\n}",
                          QUrl(QStringLiteral("qrc:/test/LayersScene.qml")));
        // Built inside the window, as the root view's items are: what binds to the window's overlay
        // layer (the toast, the toolkit's drop-downs) finds it while it is created.
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 700);
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        root->setParentItem(window->contentItem());
        component.completeCreate();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        QTest::qWaitForWindowActive(window.get());  // keys are sent to the window itself either way
        return root.get();
    }

    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }
    // The first visible item whose "text" property is this text.
    QQuickItem* itemWithText(const QString& text) const
    {
        for (QQuickItem* item : allItems(window->contentItem())) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    }
    void click(QPointF scenePoint, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window.get(), button, {}, scenePoint.toPoint());
        spinFor(50ms);
    }
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        click(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }
    void escape()
    {
        QTest::keyClick(window.get(), Qt::Key_Escape);
        spinFor(50ms);
    }
    // Presses the control through the accessibility tree, as a screen reader does.
    static void pressAccessibly(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr) << accessible->text(QAccessible::Name).toStdString();
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        spinFor(50ms);
    }
    int pageTaps() const { return root->property("pageTaps").toInt(); }
    int pageBacks() const { return root->property("pageBacks").toInt(); }

    // A page that counts its taps and its back presses.
    static constexpr const char* kCountingPage =
        "Rectangle { anchors.fill: parent; color: \"#F8FAFC\"\n"
        "  TapHandler { onTapped: root.pageTaps++ }\n"
        "  BackHandler { page: true; onPressed: root.pageBacks++ } }\n";

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// What a task gave, once it finished. The waiting coroutine holds it as well: an answer reaches its
// waiter through the event loop, so it may come after the test body has returned (its last dialog
// answered at the very end, or a failed step leaving a dialog for TearDown to close), and it must then
// land in live memory rather than in the test's finished stack frame.
template <typename T>
using Kept = std::shared_ptr<std::optional<T>>;

template <typename T>
QCoro::Task<> keepInto(QCoro::Task<T> task, Kept<T> out)
{
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}

template <typename T>
Kept<T> keep(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    keepInto(std::move(task), out);
    return out;
}

DialogRequest sheet(const QString& title, bool dismissible = true)
{
    DialogRequest request;
    request.title = title;
    request.bottomSheet = true;
    request.dismissible = dismissible;
    request.actions = {{QStringLiteral("buy"), QStringLiteral("立即购买"), DialogAction::Filled}};
    return request;
}

TEST_F(LayersViewTest, BackPressesCloseTheTopmostLayerBeforeTheyReachThePage)
{
    ASSERT_TRUE(show(kCountingPage));

    // Nothing open: the page has it.
    escape();
    EXPECT_EQ(pageBacks(), 1);

    // A sheet with a dialog over it: the dialog goes first, then the sheet, and only then the page.
    const Kept<QVariant> sheetAnswer = keep(DialogService::instance().open(sheet(QStringLiteral("购买套餐"))));
    const Kept<bool> confirmed =
        keep(DialogService::instance().confirm(QStringLiteral("确认取消"), QStringLiteral("确定要取消此订单吗？")));
    spinFor(50ms);
    escape();
    ASSERT_TRUE(confirmed->has_value());
    EXPECT_FALSE(**confirmed);
    EXPECT_FALSE(sheetAnswer->has_value());
    click(QPointF(200, 100), Qt::BackButton);  // the mouse's back button does the same
    ASSERT_TRUE(sheetAnswer->has_value());
    EXPECT_FALSE((*sheetAnswer)->isValid());
    EXPECT_EQ(pageBacks(), 1);
    escape();
    EXPECT_EQ(pageBacks(), 2);

    // A dialog that may not be dismissed stays, and the press does not reach the page either.
    const Kept<QVariant> kept = keep(DialogService::instance().open(sheet(QStringLiteral("核心启动失败"), false)));
    spinFor(50ms);
    escape();
    click(QPointF(200, 100), Qt::BackButton);
    EXPECT_FALSE(kept->has_value());
    EXPECT_EQ(pageBacks(), 2);
    EXPECT_TRUE(DialogService::instance().choose(QStringLiteral("立即购买")));
}

TEST_F(LayersViewTest, ADropDownTakesTheBackPressAndATapOnItReachesNothingBeneath)
{
    // The notice drop-down panel in the window's overlay layer, over a page that counts its taps.
    ASSERT_TRUE(show(QByteArray(kCountingPage) + R"(
        QtObject {
            id: bell
            property bool dropdownOpen: true
            property bool isLoading: false
            property int noticeCount: 1
            property bool hasMore: true
            property bool loadingMore: false
            property var rows: ListModel {
                ListElement { noticeId: 7; title: "系统维护通知"; preview: "今晚维护"; date: "2026-02-01"; unread: true; important: false }
            }
            property var opened: []
            property int loads: 0
            function panelX(bellX, width) { return 40 }
            function openNotice(id) { opened.push(id); dropdownOpen = false }
            function loadMore() { loads++ }
            function closeDropdown() { dropdownOpen = false }
            function dropdownClosed() {}
        }
        BackHandler { active: bell.dropdownOpen; onPressed: bell.closeDropdown() }
        Popup {
            parent: Overlay.overlay
            width: 400; height: 700; padding: 0; background: null
            modal: false; dim: false; closePolicy: Popup.NoAutoClose
            visible: panel.shouldShow
            contentItem: NoticeDropdownPanel { id: panel; objectName: "panel"; model: bell; bellY: 16 }
        }
    )"));
    QObject* bell = nullptr;
    for (QObject* child : root->children()) {
        if (child->property("rows").isValid())
            bell = child;
    }
    ASSERT_NE(bell, nullptr);
    spinFor(400ms);  // the drop-down comes in

    click(itemWithText(QStringLiteral("加载更多")));
    EXPECT_EQ(bell->property("loads").toInt(), 1);
    click(itemWithText(QStringLiteral("系统维护通知")));
    EXPECT_EQ(bell->property("opened").toList(), QVariantList{7});
    EXPECT_EQ(pageTaps(), 0);

    bell->setProperty("dropdownOpen", true);
    spinFor(400ms);
    escape();
    EXPECT_FALSE(bell->property("dropdownOpen").toBool());
    EXPECT_EQ(pageBacks(), 0);
}

TEST_F(LayersViewTest, ATapOnADialogOrItsBarrierReachesNothingBeneathButTheWindowButtonsStayReachable)
{
    ASSERT_TRUE(show(QByteArray(kCountingPage) + R"(
        Rectangle { objectName: "caption"; x: 354; y: 0; width: 46; height: 32
                    property int taps: 0; TapHandler { onTapped: parent.taps++ } }
    )"));
    QQuickItem* caption = nullptr;
    for (QQuickItem* item : allItems(root.get())) {
        if (item->objectName() == QLatin1String("caption"))
            caption = item;
    }
    ASSERT_NE(caption, nullptr);

    const Kept<bool> confirmed = keep(DialogService::instance().confirm(QStringLiteral("清除缓存"), QStringLiteral("清除缓存后将重启应用。")));
    spinFor(50ms);
    click(itemWithText(QStringLiteral("清除缓存后将重启应用。")));  // the panel
    EXPECT_FALSE(confirmed->has_value());
    EXPECT_EQ(pageTaps(), 0);
    click(caption);  // the window's close button, under the barrier
    EXPECT_EQ(caption->property("taps").toInt(), 1);
    EXPECT_FALSE(confirmed->has_value());
    // The caption lies in the page's layer, over the page: what the page makes of that tap is its own.
    const int pageTapsBefore = pageTaps();
    click(QPointF(200, 650));  // the barrier
    ASSERT_TRUE(confirmed->has_value());
    EXPECT_FALSE(**confirmed);
    EXPECT_EQ(pageTaps(), pageTapsBefore);

    click(QPointF(200, 650));  // with nothing open the page has it
    EXPECT_EQ(pageTaps(), pageTapsBefore + 1);
}

TEST_F(LayersViewTest, TheToastOfThePortDialogIsDrawnAboveIt)
{
    ASSERT_TRUE(show("ProxySettingsScreen { anchors.fill: parent }"));
    QObject* vm = nullptr;
    for (QQuickItem* item : allItems(root.get())) {
        for (QObject* child : item->children()) {
            if (child->inherits("app::ProxySettingsScreen"))
                vm = child;
        }
    }
    ASSERT_NE(vm, nullptr);
    QMetaObject::invokeMethod(vm, "openPortDialog");
    spinFor(300ms);
    vm->setProperty("portText", QStringLiteral("80"));
    QMetaObject::invokeMethod(vm, "savePort");
    spinFor(300ms);
    EXPECT_TRUE(ToastService::instance().hasShown(QStringLiteral("端口无效")));
    ASSERT_TRUE(vm->property("portDialogOpen").toBool());

    // The toast's dark box, not the white dialog, is what the window shows where both lie.
    QQuickItem* toastText = itemWithText(QStringLiteral("端口无效"));
    ASSERT_NE(toastText, nullptr);
    QQuickItem* toast = toastText->parentItem()->parentItem();
    const QPointF inside = toast->mapToScene(QPointF(4, toast->height() / 2));
    const QImage picture = window->grabWindow();
    const QColor shown = picture.pixelColor((inside * picture.devicePixelRatio()).toPoint());
    EXPECT_LT(shown.lightness(), 80) << shown.name().toStdString();

    // The mouse's back button closes the port dialog, and Escape does as well.
    click(QPointF(200, 100), Qt::BackButton);
    EXPECT_FALSE(vm->property("portDialogOpen").toBool());
    QMetaObject::invokeMethod(vm, "openPortDialog");
    spinFor(300ms);
    escape();
    EXPECT_FALSE(vm->property("portDialogOpen").toBool());
}

TEST_F(LayersViewTest, DialogActionsAnswerThePressActionOfTheAccessibilityTree)
{
    ASSERT_TRUE(show(kCountingPage));
    QAccessible::setActive(true);

    // The shared dialog's actions, in the styles the confirmations give them.
    const struct {
        DialogAction::Style style;
        const char* label;
    } cases[] = {{DialogAction::Danger, "继续"}, {DialogAction::Warning, "确认清除"}, {DialogAction::Filled, "确定"}};
    for (const auto& c : cases) {
        DialogRequest request;
        request.title = QStringLiteral("确认");
        request.actions = {{QStringLiteral("cancel"), QStringLiteral("取消")},
                           {QStringLiteral("go"), QString::fromUtf8(c.label), c.style}};
        const Kept<QVariant> answer = keep(DialogService::instance().open(request));
        spinFor(50ms);
        pressAccessibly(itemWithText(QString::fromUtf8(c.label)));
        ASSERT_TRUE(answer->has_value()) << c.label;
        EXPECT_EQ((*answer)->toString(), QStringLiteral("go"));
    }

    // The final delete confirmation: inert until the phrase is typed, then it confirms.
    DialogRequest confirm;
    confirm.content = QUrl(MoreOptions::kDeleteConfirmPage);
    confirm.properties = {{QStringLiteral("phrase"), MoreOptions::kDeletePhrase}};
    confirm.dismissible = false;
    const Kept<QVariant> deleted = keep(DialogService::instance().open(confirm));
    spinFor(50ms);
    pressAccessibly(itemWithText(QStringLiteral("确认删除")));
    EXPECT_FALSE(deleted->has_value());
    for (QQuickItem* item : allItems(root.get())) {
        if (item->objectName() == QLatin1String("phraseField"))
            item->setProperty("text", MoreOptions::kDeletePhrase);
    }
    pressAccessibly(itemWithText(QStringLiteral("确认删除")));
    ASSERT_TRUE(deleted->has_value());
    EXPECT_EQ(**deleted, QVariant(true));

    // The order sheet's "取消订单".
    DialogRequest order;
    order.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/OrderDetailDialog.qml"));
    order.properties = {{QStringLiteral("tradeNo"), QStringLiteral("T1")}, {QStringLiteral("unpaid"), true}};
    order.bottomSheet = true;
    const Kept<QVariant> orderAnswer = keep(DialogService::instance().open(order));
    spinFor(300ms);
    pressAccessibly(itemWithText(QStringLiteral("取消订单")));
    ASSERT_TRUE(orderAnswer->has_value());
    EXPECT_EQ((*orderAnswer)->toString(), QStringLiteral("cancel"));
    EXPECT_EQ(pageTaps(), 0);
}

TEST_F(LayersViewTest, TwoEscapesMeantForAPurchaseSheetDoNotQuitTheMainFrame)
{
    QObject navigator;
    NavigationService::instance().attachNavigator(&navigator);
    int exits = 0;
    MainScreen::setExitAction([&exits] { ++exits; });
    ASSERT_TRUE(show("MainScreen { anchors.fill: parent }"));
    spinFor(300ms);

    const Kept<QVariant> answer = keep(DialogService::instance().open(sheet(QStringLiteral("购买套餐"))));
    spinFor(300ms);
    escape();
    ASSERT_TRUE(answer->has_value());
    escape();
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(ToastService::instance().hasShown(QStringLiteral("再按一次退出应用")));
    escape();
    EXPECT_EQ(exits, 1);
}

TEST_F(LayersViewTest, TheNoticeImageOpensAboveTheNoticeDialogAndClosesBackToIt)
{
    FakeHttpServer images;
    ASSERT_NE(images.start(), 0);
    images.route("GET", "/banner.png", FakeResponse::text(pngOf(320, 160, 0x6366F1), "image/png"));

    ASSERT_TRUE(show(kCountingPage));
    Notice notice;
    notice.id = 1;
    notice.title = QStringLiteral("春节活动上线");
    notice.content = QStringLiteral("活动期间全场八折");
    notice.imgUrl = images.url("/banner.png").toString();
    const auto closed = std::make_shared<bool>(false);
    [](Notice n, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await NoticeDetailDialog::showSingle(std::move(n));
        *out = true;
    }(notice, closed);
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().openIds().size() == 1; }));
    QQuickItem* image = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("source").toUrl().toString() == notice.imgUrl && item->property("status").toInt() == 1)
                image = item;
        }
        return image != nullptr;
    }));
    click(image);
    spinFor(100ms);
    ASSERT_EQ(DialogService::instance().openIds().size(), 2);
    EXPECT_TRUE(DialogService::instance().request(DialogService::instance().topId()).fullWindow);
    EXPECT_NE(itemWithText(QStringLiteral("双击放大 · 双指缩放")), nullptr);

    escape();  // the preview goes, the notice stays
    ASSERT_EQ(DialogService::instance().openIds().size(), 1);
    EXPECT_FALSE(*closed);
    escape();
    EXPECT_TRUE(*closed);
    EXPECT_EQ(pageBacks(), 0);
}

TEST_F(LayersViewTest, TheCustomRulesSheetLeavesThePageVisibleAndClosesFromItsBarrier)
{
    ASSERT_TRUE(show(kCountingPage));
    const auto closed = std::make_shared<bool>(false);
    [](std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await CustomRulesScreen::openCustomRules();
        *out = true;
    }(closed);
    spinFor(300ms);
    ASSERT_EQ(DialogService::instance().openIds().size(), 1);
    EXPECT_TRUE(root->childItems().first()->isVisible());
    EXPECT_NE(itemWithText(QStringLiteral("自定义分流规则")), nullptr);

    click(QPointF(200, 40));  // the barrier above the sheet
    ASSERT_TRUE(*closed);
    EXPECT_EQ(pageTaps(), 0);
}

// The floating tab bar lies over the page's rows: a click on it, on a tab or between two, is the bar's
// alone, while a click beside it reaches the page.
TEST_F(LayersViewTest, AClickOnTheTabBarNeverPressesTheRowBeneath)
{
    ASSERT_TRUE(show(QByteArray(kCountingPage) + R"(
        property var tabTaps: []
        FloatingNavBar {
            objectName: "bar"
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            items: [{ icon: "home", name: "首页" }, { icon: "shop", name: "商店" }, { icon: "person", name: "我的" }]
            onTapped: index => root.tabTaps = root.tabTaps.concat([index])
        }
    )"));
    // The bar's surface: 320 wide, centred, 64 high, 40 above the window's bottom edge.
    const qreal top = 700 - 40 - 64;
    const qreal itemWidth = (320 - 32) / 3.0;
    for (int tab = 0; tab < 3; ++tab)
        click(QPointF(40 + 16 + itemWidth * (tab + 0.5), top + 32));
    EXPECT_EQ(root->property("tabTaps").toList(), (QVariantList{0, 1, 2}));
    click(QPointF(40 + 8, top + 32));  // the bar's rounded end, beside the first tab
    EXPECT_EQ(pageTaps(), 0);

    click(QPointF(200, top - 20));  // just above the bar
    EXPECT_EQ(pageTaps(), 1);
    EXPECT_EQ(root->property("tabTaps").toList().size(), 3);
}

// What assistive technology is told, and what its actions do, as a sighted user meets the items: not
// enabled when not enabled, out of reach beneath an open layer, not showing when a scrolled list cuts
// them out of view.
TEST_F(LayersViewTest, TheAccessibilityTreeReachesOnlyWhatTheUserCanReach)
{
    ASSERT_TRUE(show(QByteArray(kCountingPage) + R"(
        Item { objectName: "card"; x: 20; y: 60; width: 200; height: 80
               Accessible.role: Accessible.Button; Accessible.name: "节点"
               Accessible.onPressAction: root.pageTaps++ }
        Button { objectName: "button"; x: 20; y: 160; text: "刷新"; onClicked: root.pageTaps++ }
        GradientButton { objectName: "greyed"; x: 20; y: 220; width: 200; text: "确认修改"; enabled: false
                         onClicked: root.pageTaps++ }
        Flickable {
            objectName: "list"; x: 20; y: 300; width: 300; height: 120; clip: true
            contentHeight: rows.height
            Column { id: rows
                Repeater { model: 20
                    delegate: Item { required property int index; objectName: "row" + index; width: 300; height: 40
                                     Accessible.role: Accessible.ListItem; Accessible.name: "通知 " + index } } }
        }
    )"));
    QAccessible::setActive(true);
    auto named = [this](const char* name) {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->objectName() == QLatin1String(name))
                return item;
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    auto state = [](QQuickItem* item) {
        QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        EXPECT_NE(accessible, nullptr);
        return accessible ? accessible->state() : QAccessible::State();
    };
    auto canPress = [](QQuickItem* item) {
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(item)->actionInterface();
        return actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
    };
    QQuickItem* card = named("card");
    QQuickItem* button = named("button");
    QQuickItem* greyed = named("greyed");
    ASSERT_TRUE(card && button && greyed);

    // Nothing open: the page's controls are reachable, the greyed one is not.
    for (QQuickItem* item : {card, button}) {
        EXPECT_FALSE(state(item).disabled);
        EXPECT_FALSE(state(item).offscreen);
        EXPECT_TRUE(canPress(item));
    }
    EXPECT_TRUE(state(greyed).disabled);
    EXPECT_FALSE(canPress(greyed));
    pressAccessibly(greyed);
    EXPECT_EQ(pageTaps(), 0);
    pressAccessibly(card);
    EXPECT_EQ(pageTaps(), 1);

    // A scrolled list: the rows in view show, those below its edge are out of view.
    EXPECT_FALSE(state(named("row0")).offscreen);
    EXPECT_FALSE(state(named("row2")).offscreen);
    EXPECT_TRUE(state(named("row5")).offscreen);
    EXPECT_TRUE(state(named("row19")).offscreen);
    EXPECT_FALSE(state(named("row19")).invisible);

    // A dialog over the page: its actions are reachable, the page's controls are not, and their
    // actions do nothing; the toast over it is told.
    DialogRequest request;
    request.title = QStringLiteral("系统公告");
    request.actions = {{QStringLiteral("ok"), QStringLiteral("我知道了"), DialogAction::Filled}};
    const Kept<QVariant> answer = keep(DialogService::instance().open(request));
    ToastService::instance().show(QStringLiteral("已复制"));
    spinFor(100ms);
    for (QQuickItem* item : {card, button}) {
        EXPECT_TRUE(state(item).disabled);
        EXPECT_TRUE(state(item).offscreen);
        EXPECT_FALSE(canPress(item));
        pressAccessibly(item);
    }
    EXPECT_EQ(pageTaps(), 1);
    QQuickItem* toastText = itemWithText(QStringLiteral("已复制"));
    ASSERT_NE(toastText, nullptr);
    QQuickItem* toast = toastText->parentItem()->parentItem();  // the toast's box, an alert
    EXPECT_FALSE(state(toast).offscreen);
    QQuickItem* ok = itemWithText(QStringLiteral("我知道了"));
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(state(ok).offscreen);
    EXPECT_FALSE(state(ok).disabled);
    pressAccessibly(ok);
    ASSERT_TRUE(answer->has_value());

    // Closed: the page is reachable again.
    spinFor(100ms);
    EXPECT_FALSE(state(card).offscreen);
    EXPECT_TRUE(canPress(card));
    pressAccessibly(card);
    EXPECT_EQ(pageTaps(), 2);
}

// The first-run tour on the first visit of "我的" in the main frame: its cut-out is the circle round the
// customer-service button, and it lies over the tab bar, which takes no click while it shows.
TEST_F(LayersViewTest, TheFirstRunTourCutsOutTheServiceButtonAndCoversTheTabBar)
{
    AppConfig config = AppConfigService::instance().config();
    config.customerService.crisp.websiteId = QStringLiteral("site-1");
    config.customerService.showFirstTimeGuide = true;
    AppConfigService::instance().useConfig(config);
    signInDemo();
    awaitTask(UserProvider::instance().fetchUserInfo());
    ASSERT_TRUE(UserProvider::instance().hasUser());
    QObject navigator;
    NavigationService::instance().attachNavigator(&navigator);
    NavigationService::instance().setRoutes(
        {{QStringLiteral("/profile"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"))},
         {QStringLiteral("/shop"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/ShopScreen.qml"))}});
    ASSERT_TRUE(show("MainScreen { anchors.fill: parent }"));
    spinFor(300ms);
    QObject* frame = nullptr;
    for (QQuickItem* item : allItems(root.get())) {
        for (QObject* child : item->children()) {
            if (child->inherits("app::MainScreen"))
                frame = child;
        }
    }
    ASSERT_NE(frame, nullptr);
    const int profileTab = frame->property("tabs").toList().size() - 1;
    QMetaObject::invokeMethod(frame, "tapTab", Q_ARG(int, profileTab));

    QQuickItem* tour = nullptr;
    QQuickItem* service = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("serviceStep").isValid() && item->property("pendrixLayer").toBool())
                tour = item;
            if (item->property("Accessible.name").isValid() || true) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
                if (accessible && accessible->text(QAccessible::Name) == QStringLiteral("联系客服"))
                    service = item;
            }
        }
        return tour && service && tour->isVisible();
    }));
    spinFor(300ms);
    const QRectF hole = tour->property("hole").toRectF();
    const QPointF buttonCentre = service->mapToItem(tour, QPointF(service->width() / 2, service->height() / 2));
    EXPECT_NEAR(hole.center().x(), buttonCentre.x(), 1.0);
    EXPECT_NEAR(hole.center().y(), buttonCentre.y(), 1.0);
    EXPECT_NEAR(hole.width(), service->width() + 12, 1.0);

    // A click on the home tab while the tour shows goes on with the tour and stays on "我的".
    // The panel's pop-up notice, shown at sign-in, is not what this is about.
    DialogService::instance().reset();
    spinFor(100ms);
    click(QPointF(200 - 100, 700 - 40 - 32));
    EXPECT_EQ(frame->property("currentIndex").toInt(), profileTab);
    EXPECT_FALSE(tour->isVisible());
}

// The chat page stops counting as open from the first frame of its pop: a message that comes while it
// slides away is announced on the page beneath, not dropped as one the user reads on the chat page.
TEST_F(LayersViewTest, TheChatPageIsNoLongerOpenOnceItsPopStarts)
{
    FakeChatwootServer server;
    ASSERT_TRUE(show(R"(
        StackView { id: stack; anchors.fill: parent; initialItem: Item {} }
        function pushChat() { stack.push("qrc:/Pendrix/Support/ChatwootChatScreen.qml") }
        function popChat() { stack.pop() }
    )"));
    QMetaObject::invokeMethod(root.get(), "pushChat");
    spinFor(500ms);  // pushed, its transition over
    ChatwootChatScreen* chat = nullptr;
    for (QQuickItem* item : allItems(root.get())) {
        for (QObject* child : item->children()) {
            if (auto* found = qobject_cast<ChatwootChatScreen*>(child))
                chat = found;
        }
    }
    ASSERT_NE(chat, nullptr);
    User user;
    user.id = 7;
    user.email = QStringLiteral("alice@example.com");
    chat->start({server.baseUrl(), server.inbox(), user, std::nullopt, {}});
    EXPECT_TRUE(CustomerService::instance().isChatOpen());

    const QPointer<ChatwootChatScreen> page(chat);
    QMetaObject::invokeMethod(root.get(), "popChat");
    EXPECT_FALSE(CustomerService::instance().isChatOpen());
    EXPECT_TRUE(page);  // still sliding away
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    EXPECT_FALSE(CustomerService::instance().isChatOpen());
}

}  // namespace layers_view_test
}  // namespace app::test
