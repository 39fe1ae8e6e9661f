// The coupon, recharge, order records and gift card pages load without a QML warning, and (when
// PENDRIX_PAGE_SHOTS names a folder) pictures of them with the demo account of the fake panel.

#include "page_shot_test.h"
#include "screens_test_support.h"
#include "shop_pages_test_support.h"

#include "common/page_window.h"
#include "module/qml_modules.h"
#include "screens/shop/coupon_screen.h"
#include "screens/shop/order_records_screen.h"
#include "screens/shop/purchase_sheet.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/toast_service.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

#include <cmath>
#include <memory>

namespace app::test {
namespace shop_pages_qml_test {

using Json = nlohmann::ordered_json;

QStringList shopWarnings;

void collectShopWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        shopWarnings << message;
}

class ShopPagesQml : public ScreenTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        NavigationService::instance().attachNavigator(&navigator);
        signInDemo();
    }
    void TearDown() override
    {
        NavigationService::instance().attachNavigator(nullptr);
        DialogService::instance().reset();
        ScreenTest::TearDown();
    }
    QObject navigator;
};

TEST_P(ShopPagesQml, LoadsWithoutWarnings)
{
    const QtMessageHandler previous = qInstallMessageHandler(collectShopWarnings);
    shopWarnings.clear();
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(GetParam())));
        std::unique_ptr<QObject> object(component.create());
        for (const QQmlError& error : component.errors())
            shopWarnings << error.toString();
        ASSERT_NE(object, nullptr) << shopWarnings.join('\n').toStdString();
        auto* item = qobject_cast<QQuickItem*>(object.get());
        ASSERT_NE(item, nullptr);
        item->setSize(QSizeF(400, 700));
        spinFor(std::chrono::milliseconds(300));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(shopWarnings.isEmpty()) << shopWarnings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, ShopPagesQml,
                         ::testing::Values("qrc:/Pendrix/Shop/CouponScreen.qml", "qrc:/Pendrix/Shop/RechargeScreen.qml",
                                           "qrc:/Pendrix/Shop/OrderRecordsScreen.qml",
                                           "qrc:/Pendrix/Shop/SSPanelOrderRecordsScreen.qml",
                                           "qrc:/Pendrix/Shop/GiftCardScreen.qml",
                                           "qrc:/Pendrix/Shop/GiftCardResultDialog.qml",
                                           "qrc:/Pendrix/Shop/OrderDetailDialog.qml",
                                           "qrc:/Pendrix/Shop/CouponChip.qml"));

// A panel's message with markup shows as the text it is, in toasts and dialogs alike: no remote
// image is fetched and no link is made.
TEST_F(ShopPagesQml, PanelMessagesInToastsAndDialogsStayPlainText)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pendrix.Ui\nShellOverlays { width: 400; height: 700 }",
                      QUrl(QStringLiteral("qrc:/test/ShopOverlays.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><b>面板消息</b>");
    ToastService::instance().show(markup);
    DialogRequest request;
    request.title = markup;
    request.message = markup;
    DialogService::instance().open(request);  // answered by the reset in TearDown
    spinFor(std::chrono::milliseconds(100));
    // The toast lies in the window's overlay layer, outside the overlays' own items: with no window
    // here it has no visual parent and is found among the overlays' objects.
    QList<QQuickItem*> items{qobject_cast<QQuickItem*>(root.get())};
    for (qsizetype i = 0; i < items.size(); ++i)
        items << items[i]->childItems();
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
        if (!items.contains(item))
            items << item;
    int found = 0;
    for (QQuickItem* item : items) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("QQuickText"))
            && item->property("text").toString() == markup) {
            ++found;
            EXPECT_EQ(item->property("textFormat").toInt(), 0) << "Text.PlainText";
        }
    }
    EXPECT_EQ(found, 3);  // the toast, the dialog's title and its message
    ToastService::instance().reset();
}

// The SSPanel purchase sheet at the width the window gives a sheet (400 less its margins of 20), light
// and dark: the period and payment tiles lie on whole pixels (an edge between two pixels loses its
// border on the software renderer, and the third tile, 微信支付, looked cut off), inside their row,
// each wide enough for what it shows.
TEST_F(ShopPagesQml, PurchaseSheetTilesLieOnWholePixelsInsideTheirRow)
{
    awaitTask(UserProvider::instance().fetchUserInfo());  // a balance: the tile "余额支付" comes first
    Plan plan;
    plan.id = 1;
    plan.name = QStringLiteral("标准版");
    plan.monthPrice = 1500;
    plan.quarterPrice = 4200;
    plan.yearPrice = 15000;
    plan.transferEnable = 100;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PurchaseSheet::Inputs inputs;
        inputs.plan = plan;
        inputs.isDark = dark;
        inputs.isSSPanel = true;
        inputs.onPurchase = [](QString, std::optional<QString>) {};
        inputs.onSSPanelPurchase = [](QString, bool, QString, std::optional<QString>) {};
        PurchaseSheet sheet(std::move(inputs));
        PageWindow pages;
        QQuickItem* body = pages.show(QStringLiteral("qrc:/Pendrix/Shop/PurchaseSheet.qml"),
                                      {{QStringLiteral("sheet"), QVariant::fromValue<QObject*>(&sheet)}}, QSize(360, 700),
                                      PageWindow::Height::Own);
        spinFor(std::chrono::milliseconds(100));
        QStringList methods;
        int periods = 0;
        QList<QQuickItem*> items{body};
        for (qsizetype i = 0; i < items.size(); ++i)
            items << items[i]->childItems();
        for (QQuickItem* tile : items) {
            const QVariantMap data = tile->property("modelData").toMap();
            if (!data.contains(QStringLiteral("type")) && !data.contains(QStringLiteral("priceText")))
                continue;
            const QString name = data.value(QStringLiteral("name"), data.value(QStringLiteral("label"))).toString();
            SCOPED_TRACE(name.toStdString());
            QQuickItem* row = tile->parentItem();
            EXPECT_EQ(tile->x(), std::floor(tile->x()));
            EXPECT_EQ(tile->width(), std::floor(tile->width()));
            EXPECT_GE(tile->x(), 0);
            EXPECT_LE(tile->x() + tile->width(), row->width());
            EXPECT_EQ(row->width(), 360);
            // What the tile shows (icon and name, or period and price) with room to spare.
            for (QQuickItem* inner : tile->childItems()) {
                if (inner->implicitWidth() > 0)
                    EXPECT_LE(inner->implicitWidth() + 16, tile->width());
            }
            if (data.contains(QStringLiteral("type")))
                methods << name;
            else
                ++periods;
        }
        EXPECT_EQ(methods, QStringList({QStringLiteral("余额支付"), QStringLiteral("支付宝"), QStringLiteral("微信支付")}));
        EXPECT_EQ(periods, 3);
    }
}

// Dialog bodies keep their own height, on the dark surface that the dialog layer draws under them.
class ShopPageShots : public PageShotTest {
protected:
    QQuickItem* show(const QString& url, const QVariantMap& properties = {}, QSize size = QSize(400, 700))
    {
        QQuickItem* item = PageShotTest::show(url, properties, size, Height::Own);
        window()->setColor(QColor(0x1A1A2E));
        return item;
    }
};

TEST_F(ShopPageShots, CouponsWithOneOpen)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    panel.coupons.push_back({{"id", 3}, {"code", "LAST3DAYS"}, {"name", "限时九折"}, {"type", 2}, {"value", 10},
                             {"started_at", now - 100}, {"ended_at", now + 2 * 86400}});
    panel.coupons.push_back({{"id", 4}, {"code", "EXPIRED5"}, {"name", "过期券"}, {"type", 1}, {"value", 500},
                             {"started_at", now - 900000}, {"ended_at", now - 100}});
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Shop/CouponScreen.qml"));
    auto* screen = item->findChild<CouponScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    save(QStringLiteral("coupons.png"), std::chrono::milliseconds(300));
    screen->toggleCoupon(2);
    save(QStringLiteral("coupon-open.png"), std::chrono::milliseconds(300));
}

TEST_F(ShopPageShots, RechargeAndGiftCard)
{
    editConfig([](AppConfig& config) { config.features.depositAmounts = QList<qint64>{10, 30, 50, 100, 200}; });
    show(QStringLiteral("qrc:/Pendrix/Shop/RechargeScreen.qml"));
    save(QStringLiteral("recharge.png"), std::chrono::milliseconds(400));
    show(QStringLiteral("qrc:/Pendrix/Shop/GiftCardScreen.qml"));
    save(QStringLiteral("gift-card.png"), std::chrono::milliseconds(400));
    show(QStringLiteral("qrc:/Pendrix/Shop/GiftCardResultDialog.qml"), {{"message", "兑换成功\n余额: 10"}}, QSize(340, 220));
    save(QStringLiteral("gift-card-result.png"), std::chrono::milliseconds(300));
}

TEST_F(ShopPageShots, OrderRecordsAndTheDetailSheet)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    panel.orders["P20261217001"] = {{"user", "demo@example.com"}, {"trade_no", "P20261217001"}, {"plan_id", 4},
                                    {"period", "month_price"}, {"total_amount", 6800}, {"status", 0},
                                    {"created_at", now - 3600}};
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Shop/OrderRecordsScreen.qml"));
    auto* screen = item->findChild<OrderRecordsScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    save(QStringLiteral("order-records.png"), std::chrono::milliseconds(300));
    show(QStringLiteral("qrc:/Pendrix/Shop/OrderDetailDialog.qml"),
         {{"tradeNo", "P20261217001"}, {"statusText", "待支付"}, {"statusColor", QColor(0xFF9800)},
          {"amountText", "¥68.00"}, {"createdText", "2026-12-17 14:30"}, {"unpaid", true}, {"payInApp", true}},
         QSize(400, 380));
    save(QStringLiteral("order-detail.png"), std::chrono::milliseconds(300));
}

}  // namespace shop_pages_qml_test
}  // namespace app::test
