// The invitation and card-shop pages as views: each loads from its route without a QML warning while
// it does its first work against the fakes; with PENDRIX_PAGE_SHOTS set, pictures of them (and of
// their dialogs) are saved into that folder.

#include "common/page_window.h"
#include "screens_test_support.h"

#include "module/qml_modules.h"
#include "panel/faka_support.h"
#include "platform/url_launcher.h"
#include "screens/shop/card_order_query_screen.h"
#include "screens/shop/card_shop_screen.h"
#include "screens/shop/commodity_detail.h"
#include "screens/shop/invite_screen.h"
#include "shell/root_app.h"
#include "state/user_provider.h"

#include <QQuickItem>
#include <QMouseEvent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

namespace app::test {
namespace shop_pages_view_test {

// File-level because a Qt message handler is a plain function pointer and cannot carry the
// fixture. SetUp empties it, and expectNoWarnings() reads it without clearing, so a warning from
// one page also fails the later checks of the same test.
QStringList warnings;

// Keeps warnings, criticals and fatals. Nothing is passed on to the previous handler, so a kept
// message only appears in the text of a failed expectNoWarnings().
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

// Each test shows a page through its route, takes the page's model out of the object tree, drives
// that model directly, and ends with expectNoWarnings(). The panel and the card shop behind the
// pages are the fakes inherited from FakaTest.
class ShopPagesView : public FakaTest {
protected:
    void SetUp() override
    {
        FakaTest::SetUp();
        // Qt Quick Controls wants its style chosen before any QML that imports it is loaded, so
        // this comes ahead of the first show().
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        ToastService::instance().reset();
        NavigationService::instance().reset();
        NavigationService::instance().attachNavigator(&navigator);
        // Answering true lets a submitted order count as opened in the browser. CardShopRoad swaps
        // in a refusing handler for its last part.
        UrlLauncher::setHandler([](const QUrl&) { return true; });
        AppConfig config = configWith({panel.apiUrl()}, preProxyConfig(false, false));
        config.panelType = PanelType::quorrel;
        config.features.commissionTransfer = true;
        config.faka.enabled = true;
        config.faka.baseUrl = shop.baseUrl();
        // The invitation addresses come from two settings: the plain list, and an official website
        // marked with isInviteUrl.
        InviteUrlConfig first;
        first.url = QStringLiteral("https://www.larkvale.example");
        OfficialWebsite mirror;
        mirror.name = QStringLiteral("备用站");
        mirror.url = QStringLiteral("https://m.larkvale.example");
        mirror.isInviteUrl = true;
        config.inviteUrls = {first};
        config.officialWebsites = {mirror};
        useConfig(config);
        // The user provider outlives a single test, so any earlier session is ended before the
        // demo user signs in and is fetched.
        awaitTask(UserProvider::instance().logout());
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        // Installed last, so messages logged by the setup itself do not count against the page.
        previous = qInstallMessageHandler(collect);
        warnings.clear();
    }

    void TearDown() override
    {
        // Restored before the page closes and the user logs out, so messages from the teardown are
        // not collected.
        qInstallMessageHandler(previous);
        pages.close();
        UrlLauncher::setHandler({});
        awaitTask(UserProvider::instance().logout());
        FakaTest::TearDown();
    }

    // Looks the address up in the application's own route table, so a test loads the page that the
    // route really names.
    QQuickItem* show(const QString& route, const QVariantMap& properties = {})
    {
        return pages.show(RootApp::defaultRoutes().value(route).toString(), properties);
    }

    template <typename T>
    T* model()
    {
        // findChild searches the whole tree under the page and returns the first T. The check is
        // an EXPECT because a fatal gtest assertion cannot be used in a function that returns a
        // value.
        T* found = pages.page()->findChild<T*>();
        EXPECT_NE(found, nullptr);
        return found;
    }

    // Waits a while for the page to draw and saves a picture when a folder is named.
    void shot(const QString& name, std::chrono::milliseconds after = std::chrono::milliseconds(600))
    {
        // The wait happens without a pictures folder too: bindings that run while the page draws
        // need that time to log their warnings.
        if (PageWindow::shotsFolder().isEmpty())
            spinFor(after);
        else
            pages.save(name, after);
    }

    void expectNoWarnings()
    {
        // Messages naming XDG_RUNTIME_DIR concern the environment the test runs in, not the QML,
        // and are left out.
        QStringList real;
        for (const QString& w : warnings)
            if (!w.contains(QLatin1String("XDG_RUNTIME_DIR")))
                real << w;
        EXPECT_TRUE(real.isEmpty()) << real.join('\n').toStdString();
    }

    QObject navigator;
    QtMessageHandler previous = nullptr;
    PageWindow pages;
};

TEST_F(ShopPagesView, InvitationPageWithItsDialogs)
{
    show(QStringLiteral("/invite"));
    auto* vm = model<InviteScreen>();
    ASSERT_TRUE(waitUntil([&] { return !vm->loading(); }));
    EXPECT_EQ(vm->codes()->count(), 1);
    shot(QStringLiteral("invite.png"));
    vm->openTransferDialog();
    vm->setTransferAmount(QStringLiteral("5"));
    shot(QStringLiteral("invite-transfer.png"));
    vm->cancelTransfer();
    vm->showWithdrawDialog(1200, {QStringLiteral("支付宝"), QStringLiteral("USDT")});
    shot(QStringLiteral("invite-withdraw.png"));
    vm->cancelWithdraw();
    // Gives the closed dialog time to finish, so warnings logged on the way out are collected
    // before the check.
    spinFor(std::chrono::milliseconds(300));
    expectNoWarnings();
}

// "生成邀请码" clicked twice in quick succession (a double click) makes one code, also when the panel
// has answered the first click before the second comes.
TEST_F(ShopPagesView, ADoubleClickOnGenerateMakesOneCode)
{
    QQuickItem* page = show(QStringLiteral("/invite"));
    auto* vm = model<InviteScreen>();
    ASSERT_TRUE(waitUntil([&] { return !vm->loading(); }));
    QQuickWindow* window = pages.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* button = page->findChild<QQuickItem*>(QStringLiteral("generateButton"));
    ASSERT_NE(button, nullptr);
    // The centre in the button's own coordinates, mapped to the scene: a 100 by 40 button gives
    // (50, 20) plus its position in the window.
    const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    const QString save = QStringLiteral("/api/v1/user/invite/save");
    const int codesBefore = vm->codes()->count();
    // Press and release at a time (ms) of the event, as the window system stamps them.
    const auto click = [&](ulong time) {
        // On release no button is held any more, hence NoButton there. sendEvent delivers at once,
        // so the model's state can be checked right after click() returns.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, at, at, window->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(window, &event);
        }
    };

    // Only the distance between the two stamps matters. They are set by hand because the real wait
    // for the panel's answer in between can take any time.
    click(10000);
    ASSERT_TRUE(vm->generating());
    ASSERT_TRUE(waitUntil([&] { return !vm->generating(); }));
    EXPECT_EQ(panel.countTo(save), 1);
    EXPECT_EQ(vm->codes()->count(), codesBefore + 1);
    // The second click of the double click, 150 ms after the first: the code is already there.
    click(10150);
    EXPECT_FALSE(vm->generating());
    // Leaves room for a request that might start late; the count of saves must still be one
    // afterwards.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(panel.countTo(save), 1);
    EXPECT_EQ(vm->codes()->count(), codesBefore + 1);
    expectNoWarnings();
}

TEST_F(ShopPagesView, CardShopRoad)
{
    // Every cover is served by the shop: one below it, one as a full address.
    shop.commodities[2]["cover"] = (shop.baseUrl() + QStringLiteral("/assets/cover/13.png")).toStdString();
    show(QStringLiteral("/faka"));
    auto* list = model<CardShopScreen>();
    ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
    EXPECT_EQ(list->commodities()->count(), 4);
    shot(QStringLiteral("faka-list.png"));
    expectNoWarnings();

    show(QStringLiteral("/faka/detail"), {{QStringLiteral("commodityId"), 11}});
    auto* detail = model<CommodityDetail>();
    // The captcha loads separately from the commodity, so both must be finished before a captcha
    // is entered.
    ASSERT_TRUE(waitUntil([&] { return !detail->loading() && !detail->captchaLoading(); }));
    EXPECT_TRUE(detail->hasCommodity());
    shot(QStringLiteral("faka-detail.png"));
    detail->setCaptcha(FakeCardShop::captchaText());
    awaitTask(detail->_submitOrder());
    ASSERT_TRUE(detail->orderDialogOpen());
    shot(QStringLiteral("faka-order-created.png"));
    // Kept beyond this page: the order is marked paid next, and the query page later asks for its
    // secret by this number.
    const QString tradeNo = detail->orderTradeNo();

    shop.markPaid(tradeNo);
    expectNoWarnings();

    show(QStringLiteral("/faka/detail"), {{QStringLiteral("commodityId"), 13}});
    auto* free = model<CommodityDetail>();
    ASSERT_TRUE(waitUntil([&] { return !free->loading() && !free->captchaLoading(); }));
    free->setCaptcha(FakeCardShop::captchaText());
    awaitTask(free->_submitOrder());
    // Commodity 13 goes straight to its secret, where commodity 11 opened the order dialog first.
    ASSERT_TRUE(free->secretDialogOpen());
    shot(QStringLiteral("faka-secret.png"));
    expectNoWarnings();

    show(QStringLiteral("/faka/query"));
    auto* query = model<CardOrderQueryScreen>();
    ASSERT_TRUE(waitUntil([&] { return query->captchaBytes().has_value(); }));
    shot(QStringLiteral("faka-query-empty.png"));
    query->setCaptcha(FakeCardShop::captchaText());
    awaitTask(query->query());
    // Two orders have been submitted by now, one for commodity 11 and one for 13.
    ASSERT_EQ(query->orders()->count(), 2);
    shot(QStringLiteral("faka-query.png"));
    query->showSecret(tradeNo);
    query->confirmPassword();
    // The secret arrives after confirmPassword() has returned, so the dialog has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return query->secretDialogOpen(); }));
    shot(QStringLiteral("faka-query-secret.png"));
    expectNoWarnings();

    // No browser could open the payment page: the dialog says so and offers the link.
    UrlLauncher::setHandler([](const QUrl&) { return false; });
    show(QStringLiteral("/faka/detail"), {{QStringLiteral("commodityId"), 11}});
    auto* unopened = model<CommodityDetail>();
    ASSERT_TRUE(waitUntil([&] { return !unopened->loading() && !unopened->captchaLoading(); }));
    unopened->setCaptcha(FakeCardShop::captchaText());
    awaitTask(unopened->_submitOrder());
    ASSERT_TRUE(unopened->orderDialogOpen());
    EXPECT_TRUE(unopened->paymentOpenFailed());
    shot(QStringLiteral("faka-order-unopened.png"));
    expectNoWarnings();
}

}  // namespace shop_pages_view_test
}  // namespace app::test
