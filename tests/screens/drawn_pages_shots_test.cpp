// Pictures of the pages whose drawing was at fault, light and dark, for people to look at: the
// invitation page, the purchase sheet with a feature list and with the SSPanel payment tiles, the
// payment page with the balance deduction and the switches of the advanced settings. Rendered off
// screen in a 400 x 700 window and saved as PNG files into the folder named by PENDRIX_PAGE_SHOTS.
// Skipped when that is not set.

#include "page_shot_test.h"

#include "fakes/fake_sspanel_panel.h"
#include "panel/api_registry.h"
#include "panel/plan.h"
#include "panel/plan_api.h"
#include "panel/sspanel_shop_models.h"
#include "screens/shop/payment_screen.h"
#include "screens/shop/purchase_sheet.h"
#include "ui/shell_palette.h"

#include <functional>
#include <memory>
#include <vector>

namespace app::test {
namespace drawn_pages_shots_test {

using Json = nlohmann::ordered_json;

class DrawnPageShots : public PageShotTest {
protected:
    void afterClose() override { ShellPalette::instance().setDark(true); }

    // The page in both themes: "<name>-light.png" and "<name>-dark.png".
    void shootBoth(const QString& name, const std::function<void()>& showPage, std::chrono::milliseconds after)
    {
        for (const bool dark : {false, true}) {
            ShellPalette::instance().setDark(dark);
            showPage();
            window()->setColor(dark ? QColor(0x1A1A2E) : QColor(0xF5F5F7));
            save(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")), after);
        }
    }

    // The sheets outlive the pages that show them.
    std::vector<std::unique_ptr<PurchaseSheet>> sheets;

    QQuickItem* showSheet(PurchaseSheet* sheet)
    {
        return show(QStringLiteral("qrc:/Pendrix/Shop/PurchaseSheet.qml"),
                    {{QStringLiteral("sheet"), QVariant::fromValue<QObject*>(sheet)}}, QSize(400, 700), Height::Own);
    }
};

TEST_F(DrawnPageShots, InvitationCodes)
{
    // A code that was used, one that was not counted.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/invite/fetch"),
                FakePanel::v2Data({{"codes", Json::array({Json{{"code", "DEMO2026"}, {"pv", 12}, {"status", 0}},
                                                          Json{{"code", "SPRING88"}, {"status", 0}}})},
                                   {"stat", {3, 4500, 800, 20, 1200}}}));
    shootBoth(QStringLiteral("invite"), [this] { show(QStringLiteral("qrc:/Pendrix/Shop/InviteScreen.qml")); },
              std::chrono::milliseconds(800));
}

TEST_F(DrawnPageShots, PurchaseSheetWithAFeatureList)
{
    Plan plan = Plan::fromJson(panel.plans[3]);  // the premium plan of the demo
    shootBoth(QStringLiteral("purchase-features"), [&] {
        PurchaseSheet::Inputs inputs;
        inputs.plan = plan;
        inputs.isDark = ShellPalette::instance().dark();
        inputs.onPurchase = [](QString, std::optional<QString>) {};
        sheets.push_back(std::make_unique<PurchaseSheet>(std::move(inputs)));
        showSheet(sheets.back().get());
    }, std::chrono::milliseconds(500));
    pages.close();
}

TEST_F(DrawnPageShots, SspanelPaymentTiles)
{
    FakeSspanelPanel sspanel;
    Plan plan;
    plan.id = 1;
    plan.name = QStringLiteral("标准版");
    plan.monthPrice = 1500;
    plan.transferEnable = 100;
    plan.content = SSPanelShopItem::fromJson(sspanel.shops[0]).description;
    shootBoth(QStringLiteral("purchase-sspanel"), [&] {
        PurchaseSheet::Inputs inputs;
        inputs.plan = plan;
        inputs.isDark = ShellPalette::instance().dark();
        inputs.isSSPanel = true;
        inputs.onPurchase = [](QString, std::optional<QString>) {};
        inputs.onSSPanelPurchase = [](QString, bool, QString, std::optional<QString>) {};
        sheets.push_back(std::make_unique<PurchaseSheet>(std::move(inputs)));
        showSheet(sheets.back().get());
    }, std::chrono::milliseconds(500));
    pages.close();
}

TEST_F(DrawnPageShots, PaymentWithTheBalanceDeduction)
{
    panel.account(FakeV2boardPanel::demoEmail())["balance"] = 1550;
    const ApiResult<Order> created =
        awaitTask(ApiRegistry::instance().planApi().createOrder(2, QStringLiteral("month_price")));
    ASSERT_TRUE(created.success);
    shootBoth(QStringLiteral("payment-balance"), [&] {
        show(QStringLiteral("qrc:/Pendrix/Shop/PaymentScreen.qml"),
             {{QStringLiteral("order"), QVariant::fromValue(*created.data)}});
    }, std::chrono::milliseconds(800));
}

TEST_F(DrawnPageShots, AdvancedSettingsSwitches)
{
    shootBoth(QStringLiteral("proxy-settings"), [this] { show(QStringLiteral("qrc:/Pendrix/Account/ProxySettingsScreen.qml")); },
              std::chrono::milliseconds(600));
}

}  // namespace drawn_pages_shots_test
}  // namespace app::test
