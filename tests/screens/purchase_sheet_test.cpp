// The purchase sheet: default period and payment method, tiles, traffic text, coupon checks on both
// roads, the discount, the purchase note and what the buy button hands to the shop.

#include "shop_test_support.h"

#include "fakes/fake_sspanel_panel.h"
#include "panel/sspanel_shop_models.h"
#include "screens/shop/plan_description.h"
#include "screens/shop/purchase_sheet.h"
#include "ui/icon_font.h"
#include "ui/rich_text_limit.h"

#include <QFontMetrics>

#include <set>

namespace app::test {
namespace purchase_sheet_test {

using Json = nlohmann::ordered_json;

// Records what the buy button hands over. The call count tells a purchase that never happened from
// one with empty values, and the optional keeps "no coupon" apart from an empty code.
struct Bought {
    QString period;
    std::optional<QString> coupon;
    int calls = 0;
};

// Builds the inputs for the V2board road. The two flags are independent: resetMode decides which
// period is chosen at first, showReset whether the reset tile is offered. The callback holds a
// reference to the record, so that must outlive every sheet made from these inputs.
PurchaseSheet::Inputs v2Inputs(Plan plan, Bought& bought, bool resetMode = false, bool showReset = false)
{
    PurchaseSheet::Inputs in;
    in.plan = std::move(plan);
    in.resetMode = resetMode;
    in.showResetOption = showReset;
    in.onPurchase = [&bought](QString period, std::optional<QString> coupon) {
        bought.period = period;
        bought.coupon = coupon;
        ++bought.calls;
    };
    return in;
}

// Gives the keys in the order shown, so a comparison checks the order of the tiles as well as
// their presence.
QStringList tileKeys(const PurchaseSheet& sheet)
{
    QStringList keys;
    for (const QVariant& tile : sheet.periodTiles())
        keys << tile.toMap().value(QStringLiteral("key")).toString();
    return keys;
}

TEST(PurchaseSheetRules, DiscountsAndCouponTexts)
{
    // Type 1 takes a fixed amount off, in cents, and type 2 a percentage. The value may be
    // missing, and then the coupon changes nothing.
    auto coupon = [](qint64 type, std::optional<qint64> value) {
        CouponCheckResult c;
        c.type = type;
        c.value = value;
        return std::optional<CouponCheckResult>(c);
    };
    // A coupon of 2000 on a price of 1500 stops at 0 and never gives a negative price.
    EXPECT_EQ(PurchaseSheet::discountedPrice(1500, coupon(1, 2000)), 0);
    // 1990 less 25% is 1492.5, and the half cent is dropped from the price, which gives 1492.
    EXPECT_EQ(PurchaseSheet::discountedPrice(1990, coupon(2, 25)), 1492);
    EXPECT_EQ(PurchaseSheet::discountedPrice(1990, coupon(2, 0)), 1990);
    // A type other than 1 or 2 leaves the price as it is, and couponText below is empty for one
    // too.
    EXPECT_EQ(PurchaseSheet::discountedPrice(1990, coupon(3, 50)), 1990);
    EXPECT_EQ(PurchaseSheet::discountedPrice(1990, std::nullopt), 1990);
    EXPECT_EQ(PurchaseSheet::discountedPrice(1000, coupon(1, std::nullopt)), 1000);
    EXPECT_EQ(PurchaseSheet::money(1492), QStringLiteral("¥14.92"));
    EXPECT_EQ(PurchaseSheet::couponText(coupon(1, 1000)), QStringLiteral("优惠 ¥10.00"));
    EXPECT_EQ(PurchaseSheet::couponText(coupon(2, 0)), QStringLiteral("优惠 0%"));
    // A missing value gives no text, while a value of 0 is still shown as "优惠 0%".
    EXPECT_EQ(PurchaseSheet::couponText(coupon(2, std::nullopt)), QString());
    EXPECT_EQ(PurchaseSheet::couponText(coupon(4, 5)), QString());
    // A key with no cycle of its own falls back to "month". That includes two_year_price and
    // reset_price, which are real periods on the other road.
    for (const auto& [key, cycle] : {std::pair{"month_price", "month"}, {"half_year_price", "half_year"},
                                     {"onetime_price", "onetime"}, {"two_year_price", "month"}, {"reset_price", "month"},
                                     {"other", "month"}})
        EXPECT_EQ(PurchaseSheet::ssPanelCycleOf(QString::fromLatin1(key)), QString::fromLatin1(cycle));
    // An unknown key is its own label, so a tile never has an empty name.
    EXPECT_EQ(PurchaseSheet::periodLabel(QStringLiteral("other")), QStringLiteral("other"));
}

TEST(PurchaseSheetRules, PaymentIconsShareGlyphsByKey)
{
    // The icon key comes from the method's type, here the part after the prefix. A type that names
    // no known icon, such as "stripe", gives "alipay".
    EXPECT_EQ(PurchaseSheet::paymentIconKey(QStringLiteral("pay_wxpay"), std::nullopt), QStringLiteral("wxpay"));
    EXPECT_EQ(PurchaseSheet::paymentIconKey(QStringLiteral("x_crypto"), std::nullopt), QStringLiteral("crypto"));
    EXPECT_EQ(PurchaseSheet::paymentIconKey(QStringLiteral("stripe"), std::nullopt), QStringLiteral("alipay"));
    // An icon set for the method wins over the one read from its type. An empty string counts as
    // not set, so the next line gets "wxpay" again.
    EXPECT_EQ(PurchaseSheet::paymentIconKey(QStringLiteral("pay_wxpay"), QStringLiteral("qqpay")), QStringLiteral("qqpay"));
    EXPECT_EQ(PurchaseSheet::paymentIconKey(QStringLiteral("pay_wxpay"), QString()), QStringLiteral("wxpay"));
    // "wallet" and "balance" share one glyph, and an unknown key draws the one of "alipay". The
    // last check proves that glyphs do differ, as a single glyph for everything would pass the
    // other two.
    EXPECT_EQ(PurchaseSheet::paymentIcon(QStringLiteral("wallet")), PurchaseSheet::paymentIcon(QStringLiteral("balance")));
    EXPECT_EQ(PurchaseSheet::paymentIcon(QStringLiteral("unknown")), PurchaseSheet::paymentIcon(QStringLiteral("alipay")));
    EXPECT_NE(PurchaseSheet::paymentIcon(QStringLiteral("wxpay")), PurchaseSheet::paymentIcon(QStringLiteral("alipay")));
}

class PurchaseSheetTest : public ShopTest {
protected:
    // Changes only the shop part of a copy of the current config, then puts the whole config in
    // place, so earlier changes are kept.
    void setShop(const std::function<void(ShopConfig&)>& change)
    {
        AppConfig config = AppConfigService::instance().config();
        change(config.features.shop);
        useConfig(config);
    }
    Bought bought;
};

TEST_F(PurchaseSheetTest, DefaultsAndTilesFollowThePricesAndTheResetOption)
{
    {
        // A plan with no price at all leaves nothing to choose. buy() must refuse by itself too,
        // because the test calls it directly, past the disabled button.
        PurchaseSheet sheet(v2Inputs(Plan(), bought));
        EXPECT_TRUE(tileKeys(sheet).isEmpty());
        EXPECT_FALSE(sheet.selectedPeriod());
        EXPECT_EQ(sheet.buyLabel(), QStringLiteral("请选择周期"));
        EXPECT_FALSE(sheet.buyEnabled());
        sheet.buy();
        EXPECT_EQ(bought.calls, 0);
    }
    Plan resetOnly;
    resetOnly.resetPrice = 1000;
    {
        // The reset price is chosen although it has no tile, as it is the only price the plan has.
        // The plan can still be bought.
        PurchaseSheet sheet(v2Inputs(resetOnly, bought));
        EXPECT_TRUE(tileKeys(sheet).isEmpty());
        EXPECT_EQ(sheet.selectedPeriod(), QStringLiteral("reset_price"));
        EXPECT_EQ(sheet.buyLabel(), QStringLiteral("立即购买 ¥10.00"));
    }
    Plan full = resetOnly;
    full.monthPrice = 0;
    full.quarterPrice = 4200;
    full.yearPrice = 15000;
    full.onetimePrice = 99900;
    {
        // In reset mode the reset period is chosen even though other prices exist, and its tile
        // comes last. The two-year and half-year prices are unset here, so they get no tile.
        PurchaseSheet sheet(v2Inputs(full, bought, true, true));
        EXPECT_EQ(tileKeys(sheet), QStringList({"month_price", "quarter_price", "year_price", "onetime_price", "reset_price"}));
        EXPECT_EQ(sheet.selectedPeriod(), QStringLiteral("reset_price"));
        // A price of 0 is a real price with a tile of its own. Only a missing price hides the
        // period.
        EXPECT_EQ(sheet.periodTiles().first().toMap().value(QStringLiteral("priceText")).toString(), QStringLiteral("¥0.00"));
        sheet.selectPeriod(QStringLiteral("quarter_price"));
        EXPECT_EQ(sheet.selectedPeriodLabel(), QStringLiteral("季付"));
        sheet.buy();
        EXPECT_EQ(bought.period, QStringLiteral("quarter_price"));
        // No coupon was typed, so none is handed over, not even an empty string.
        EXPECT_FALSE(bought.coupon);
    }
    {
        // The same plan without the reset flags: the first priced period is chosen and the reset
        // tile is gone, though the reset price is still set.
        PurchaseSheet sheet(v2Inputs(full, bought));
        EXPECT_EQ(sheet.selectedPeriod(), QStringLiteral("month_price"));  // a price of 0 counts
        EXPECT_FALSE(tileKeys(sheet).contains(QStringLiteral("reset_price")));
        EXPECT_EQ(sheet.trafficText(), QStringLiteral("0 GB"));
    }
}

TEST_F(PurchaseSheetTest, CouponChecksOnTheV2boardRoad)
{
    Plan plan;
    plan.id = 1;
    plan.name = QStringLiteral("轻量套餐");
    plan.monthPrice = 1500;
    plan.yearPrice = 15000;
    PurchaseSheet sheet(v2Inputs(plan, bought));
    // The steps below build on one sheet in order, each starting from the state the one before it
    // left.
    ASSERT_TRUE(sheet.couponEnabled());

    // Spaces alone count as no code, so the panel must not be asked.
    sheet.setCouponInput(QStringLiteral("   "));
    awaitTask(sheet.verifyCoupon());
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/coupon/check")), 0);

    // A refused code leaves an error text and no coupon, but does not block the purchase: buy()
    // goes through at the full price and leaves the code out.
    sheet.setCouponInput(QStringLiteral("NOPE"));
    awaitTask(sheet.verifyCoupon());
    EXPECT_FALSE(sheet.couponApplied());
    EXPECT_FALSE(sheet.couponErrorText().isEmpty());
    sheet.buy();
    EXPECT_FALSE(bought.coupon);  // typed but not verified

    sheet.setCouponInput(QStringLiteral("YEAR20"));
    sheet.selectPeriod(QStringLiteral("year_price"));
    awaitTask(sheet.verifyCoupon());
    ASSERT_TRUE(sheet.couponApplied());
    // The request carries the code and the plan but no period, so the coupon is checked without
    // regard to the one chosen.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/api/v1/user/coupon/check")).last().json(),
              Json({{"code", "YEAR20"}, {"plan_id", 1}}));
    EXPECT_TRUE(sheet.couponErrorText().isEmpty());
    EXPECT_EQ(sheet.couponText(), QStringLiteral("优惠 20%"));
    EXPECT_EQ(sheet.originalPriceText(), QStringLiteral("¥150.00"));
    // 20% off 15000 cents leaves 12000, shown as ¥120.00.
    EXPECT_EQ(sheet.discountedPriceText(), QStringLiteral("¥120.00"));
    EXPECT_TRUE(sheet.buyShowsDiscount());
    // The code is sent as typed when buying, so changing it after the check would hand over one
    // that was never verified.
    sheet.setCouponInput(QStringLiteral("OTHER"));  // locked while applied
    EXPECT_EQ(sheet.couponInput(), QStringLiteral("YEAR20"));
    sheet.selectPeriod(QStringLiteral("month_price"));  // the coupon stays and follows the price
    // No second check is needed: the stored coupon is applied to the new price, and 1500 less 20%
    // is 1200.
    EXPECT_EQ(sheet.buyLabel(), QStringLiteral("立即购买 ¥15.00 → ¥12.00"));
    sheet.buy();
    EXPECT_EQ(bought.coupon, QStringLiteral("YEAR20"));

    // Removing also empties the field and the error, which unlocks the input for the next code.
    sheet.removeCoupon();
    EXPECT_FALSE(sheet.couponApplied());
    EXPECT_TRUE(sheet.couponInput().isEmpty());
    EXPECT_TRUE(sheet.couponErrorText().isEmpty());
    EXPECT_EQ(sheet.buyLabel(), QStringLiteral("立即购买 ¥15.00"));

    // A check that ends after the sheet closed changes nothing.
    sheet.setCouponInput(QStringLiteral("WELCOME10"));
    // The check is started here but not awaited, so that the sheet closes while the answer is
    // still due. The task can only be moved, hence the std::move below.
    QCoro::Task<> late = sheet.verifyCoupon();
    sheet.close();
    awaitTask(std::move(late));
    EXPECT_FALSE(sheet.couponApplied());
}

TEST_F(PurchaseSheetTest, ThePurchaseNoteJoinsTheTipAndTheBalance)
{
    Plan plan;
    plan.monthPrice = 1500;
    plan.onetimePrice = 9900;
    PurchaseSheet sheet(v2Inputs(plan, bought));
    // The balance is held in cents, so the demo account's 2050 reads ¥20.50.
    EXPECT_EQ(sheet.balanceNote(), QStringLiteral("账户余额 ¥20.50 将优先抵扣"));
    // The sheet is already open when the tip is set, so the note has to follow the config and
    // cannot be fixed when the sheet is built. The tip stands first, on a line of its own.
    setShop([](ShopConfig& s) { s.periodicTip = QStringLiteral("周期套餐到期前续费"); });
    EXPECT_EQ(sheet.balanceNote(), QStringLiteral("周期套餐到期前续费\n账户余额 ¥20.50 将优先抵扣"));
    // The tip belongs to the recurring periods, so a one-time purchase shows the balance line
    // alone.
    sheet.selectPeriod(QStringLiteral("onetime_price"));
    EXPECT_EQ(sheet.balanceNote(), QStringLiteral("账户余额 ¥20.50 将优先抵扣"));

    // Changing the panel's account is not enough: the app sees the new balance only after it
    // fetches the user again.
    panel.account(FakeV2boardPanel::demoEmail())["balance"] = 0;
    awaitTask(UserProvider::instance().fetchUserInfo());
    // The one-time period has no tip and the balance is 0, so there is no note at all, not an
    // empty one.
    EXPECT_FALSE(sheet.balanceNote());
    sheet.selectPeriod(QStringLiteral("month_price"));
    EXPECT_EQ(sheet.balanceNote(), QStringLiteral("周期套餐到期前续费"));
    awaitTask(UserProvider::instance().logout());
    // The tip is still set and the period is monthly, yet without a signed-in user nothing is
    // shown.
    EXPECT_FALSE(sheet.balanceNote());
}

TEST_F(PurchaseSheetTest, SSPanelPaymentTilesAndTheirDefault)
{
    Plan plan;
    plan.monthPrice = 1500;
    PurchaseSheet::Inputs in = v2Inputs(plan, bought);
    // This flag switches the road: buy() now calls onSSPanelPurchase, which also gets the payment
    // method, and not the callback that v2Inputs set.
    in.isSSPanel = true;
    QString method;
    std::optional<QString> coupon;
    // The callback writes to the locals above by reference. They are declared before the sheets
    // and so outlive them.
    in.onSSPanelPurchase = [&](QString, bool package, QString m, std::optional<QString> c) {
        EXPECT_FALSE(package);
        method = m;
        coupon = c;
    };
    {
        PurchaseSheet sheet(in);  // the demo's balance is 2050
        // With money in the account, the balance tile comes first and is the default.
        EXPECT_EQ(sheet.selectedPaymentMethod(), QStringLiteral("balance"));
        QStringList types;
        for (const QVariant& tile : sheet.paymentTiles())
            types << tile.toMap().value(QStringLiteral("type")).toString();
        EXPECT_EQ(types, QStringList({"balance", "pay_alipay", "pay_wxpay"}));
        EXPECT_EQ(sheet.buyLabel(), QStringLiteral("购买 ¥15.00"));
        sheet.selectPaymentMethod(QStringLiteral("pay_wxpay"));
        // The spaces around the code are trimmed before it is handed over. The V2board road would
        // leave out a code that was not checked.
        sheet.setCouponInput(QStringLiteral(" SAVE8 "));  // passed along unverified on this road
        sheet.buy();
        EXPECT_EQ(method, QStringLiteral("pay_wxpay"));
        EXPECT_EQ(coupon, QStringLiteral("SAVE8"));
    }
    panel.account(FakeV2boardPanel::demoEmail())["balance"] = 0;
    awaitTask(UserProvider::instance().fetchUserInfo());
    {
        PurchaseSheet sheet(in);
        // With a balance of 0 the balance tile is gone, so the first configured method becomes the
        // default.
        EXPECT_EQ(sheet.selectedPaymentMethod(), QStringLiteral("pay_alipay"));
        EXPECT_EQ(sheet.paymentTiles().size(), 2);
    }
    AppConfig config = AppConfigService::instance().config();
    // The method has no icon of its own, so the glyph must come from its type: "epay_usdt_crypto"
    // gives the key "crypto". The balance is still 0 from above, so this is the only tile.
    config.sspanelPaymentMethods = {SSPanelPaymentMethod{QStringLiteral("epay_usdt_crypto"), QStringLiteral("USDT"), std::nullopt}};
    useConfig(config);
    {
        PurchaseSheet sheet(in);
        EXPECT_EQ(sheet.selectedPaymentMethod(), QStringLiteral("epay_usdt_crypto"));
        ASSERT_EQ(sheet.paymentTiles().size(), 1);
        EXPECT_EQ(sheet.paymentTiles().first().toMap().value(QStringLiteral("glyph")).toInt(),
                  PurchaseSheet::paymentIcon(QStringLiteral("crypto")));
    }
}

TEST(PlanDescriptionKinds, DetectsTheKindOfADescription)
{
    // The rows show the order of the checks: a JSON list first, then HTML, then Markdown, else
    // text. Anything between "<" and ">" makes it HTML, even "1 < 2 > 0", and a tag wins over a
    // heading. A list mark counts only after a line break, so "1. " at the very start stays text.
    // "[]" is JSON by its shape, though it holds no rows.
    const struct {
        std::optional<QString> content;
        PlanContentType type;
    } cases[] = {
        {std::nullopt, PlanContentType::text},
        {QString(), PlanContentType::text},
        {QStringLiteral("  \n[{\"feature\":\"a\"}]\n "), PlanContentType::json},
        {QStringLiteral("[]"), PlanContentType::json},
        {QStringLiteral("1 < 2 > 0"), PlanContentType::html},
        {QStringLiteral("# 标题 <b>x</b>"), PlanContentType::html},
        {QStringLiteral("# 标题"), PlanContentType::markdown},
        {QStringLiteral("说明\n- 一"), PlanContentType::markdown},
        {QStringLiteral("说明\n* 一"), PlanContentType::markdown},
        {QStringLiteral("说明\n1. 一"), PlanContentType::markdown},
        {QStringLiteral("1. 只在开头"), PlanContentType::text},
        {QStringLiteral("普通文字"), PlanContentType::text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanDescription::detectPlanContentType(c.content), c.type) << c.content.value_or("<none>").toStdString();
}

TEST(PlanDescriptionKinds, FeatureRowsReadWholeOrNotAtAll)
{
    // A row without "support" counts as supported; only an explicit false turns it off.
    const auto rows = PlanDescription::featureRows(QStringLiteral("[{\"feature\":\"高速\"},{\"feature\":\"BT\",\"support\":false}]"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].feature, QStringLiteral("高速"));
    EXPECT_TRUE(rows[0].support);
    EXPECT_FALSE(rows[1].support);
    // One bad element empties the whole list, so a reader never sees half of it. "support" must be
    // a real boolean: the number 1 is refused, and so is a feature that is not a string.
    for (const char* bad : {"[{\"feature\":\"a\"}, 3]", "[{\"feature\":\"a\",\"support\":1}]", "[{\"feature\":2}]",
                            "[not json]", "[]", "{\"feature\":\"a\"}"})
        EXPECT_TRUE(PlanDescription::featureRows(QString::fromUtf8(bad)).isEmpty()) << bad;
    // Deep nesting is refused, not walked.
    EXPECT_TRUE(PlanDescription::featureRows(QString(2000, QLatin1Char('[')) + QString(2000, QLatin1Char(']'))).isEmpty());
}

TEST(PlanDescriptionKinds, HtmlBecomesPlainTextAndTextStaysAsStored)
{
    // The lower-case forms of br become line breaks. The upper-case one is dropped like other
    // tags, so the words around it join. Outer spaces are trimmed.
    EXPECT_EQ(PlanDescription::htmlToPlainText(QStringLiteral("  <p>高速<br>稳定<br />解锁<BR>流媒体</p> ")),
              QStringLiteral("高速\n稳定\n解锁流媒体"));
    // "< 2 >" is taken for a tag and removed, which leaves the two spaces that stood around it.
    EXPECT_EQ(PlanDescription::htmlToPlainText(QStringLiteral("1 < 2 > 0")), QStringLiteral("1  0"));
    // Entities are decoded once: "&amp;lt;" ends as "&lt;" and not as "<". Decoding the ampersand
    // before the others would turn it into a bracket.
    EXPECT_EQ(PlanDescription::htmlToPlainText(QStringLiteral("<i>a</i>&amp;lt;&nbsp;&quot;b&quot;")),
              QStringLiteral("a&lt; \"b\""));
    // Plain text is shown untouched, with its outer spaces, unlike HTML.
    const QVariantMap text = PlanDescription::viewOf(QStringLiteral("  保留空格  "), Qt::green);
    EXPECT_EQ(text.value(QStringLiteral("kind")).toString(), QStringLiteral("text"));
    EXPECT_EQ(text.value(QStringLiteral("text")).toString(), QStringLiteral("  保留空格  "));
    EXPECT_TRUE(PlanDescription::viewOf(QStringLiteral("[]"), Qt::green).value(QStringLiteral("rows")).toList().isEmpty());
}

TEST(PlanDescriptionKinds, MarkupPastTheBoundsAndLongTextAreShownCut)
{
    // The first row is too deep, with 5000 nested tags, and the others too long, with 2 and 6
    // million characters. Each falls back to the kind "text". The HTML loses its tags on the way,
    // while the Markdown shows its source, marks included.
    const struct {
        const char* name;
        QString content;
        QString start;
    } cases[] = {
        {"deep html", QStringLiteral("<div>").repeated(5000) + QStringLiteral("高速") + QStringLiteral("</div>").repeated(5000), QStringLiteral("高速")},
        {"huge markdown", QStringLiteral("# 套餐\n\n") + QStringLiteral("- 线路\n").repeated(400000), QStringLiteral("# 套餐\n\n- 线路\n")},
        {"huge text", QStringLiteral("不限速").repeated(2000000), QStringLiteral("不限速不限速")},
    };
    for (const auto& c : cases) {
        const QVariantMap view = PlanDescription::viewOf(c.content, Qt::green);
        EXPECT_EQ(view.value(QStringLiteral("kind")).toString(), QStringLiteral("text")) << c.name;
        const QString text = view.value(QStringLiteral("text")).toString();
        EXPECT_TRUE(text.startsWith(c.start)) << c.name;
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << c.name;
        // The limit counts the text alone; the one extra character is the "…".
        EXPECT_LE(text.size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
    }
}

// Inside the size bounds, a description that Qt's Markdown reader is slow on, or that would be an item
// per block, shows at most kMaxBlocks blocks and then the rest as one plain text, cut with "…".
TEST(PlanDescriptionKinds, AHostileDescriptionInsideTheBoundsIsBoundedBlocksAndCutPlainText)
{
    // Each text is about 64,000 characters and is still read as Markdown, which the kind check
    // below confirms. The first fills all the allowed blocks with items. The other two keep just
    // the heading as a rich block, and their long run of unclosed marks goes to the plain rest.
    const struct {
        const char* name;
        QString content;
        QStringList rich;  // the rich blocks before the plain rest
        int richCount;
    } cases[] = {
        {"- a x 16000", QStringLiteral("- a\n").repeated(16000), {QStringLiteral("• a")}, RichTextLimit::kMaxBlocks},
        {"a heading, then *a x 32000", QStringLiteral("# 套餐\n") + QStringLiteral("*a").repeated(32000), {QStringLiteral("套餐")}, 1},
        {"a heading, then **a x 21000", QStringLiteral("# 套餐\n") + QStringLiteral("**a").repeated(21000), {QStringLiteral("套餐")}, 1},
    };
    for (const auto& c : cases) {
        const QVariantMap view = PlanDescription::viewOf(c.content, Qt::green);
        ASSERT_EQ(view.value(QStringLiteral("kind")).toString(), QStringLiteral("markdown")) << c.name;
        const QVariantList blocks = view.value(QStringLiteral("blocks")).toList();
        // The number of blocks is asserted because the loop and the last block below index by it.
        ASSERT_EQ(blocks.size(), c.richCount + 1) << c.name;
        for (int i = 0; i < c.richCount; ++i) {
            EXPECT_FALSE(blocks[i].toMap().value(QStringLiteral("plain")).toBool()) << c.name;
            EXPECT_TRUE(blocks[i].toMap().value(QStringLiteral("html")).toString().contains(c.rich.first())) << c.name;
        }
        const QVariantMap rest = blocks.last().toMap();
        EXPECT_TRUE(rest.value(QStringLiteral("plain")).toBool()) << c.name;
        EXPECT_TRUE(rest.value(QStringLiteral("text")).toString().endsWith(QChar(0x2026))) << c.name;
        // The rest is longer than the limit in each case, so it is cut at exactly the limit, plus
        // the "…".
        EXPECT_EQ(rest.value(QStringLiteral("text")).toString().size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
    }

    // A feature list is a row each, up to the same bound, then "…".
    QString features;
    // The comma goes before every entry but the first, as a trailing one would make the JSON
    // invalid and leave no rows.
    for (int i = 0; i < 1000; ++i)
        features += QStringLiteral("%1{\"feature\":\"线路 %2\"}").arg(i ? QStringLiteral(",") : QString()).arg(i);
    const QVariantMap list = PlanDescription::viewOf(QLatin1Char('[') + features + QLatin1Char(']'), Qt::green);
    const QVariantList rows = list.value(QStringLiteral("rows")).toList();
    ASSERT_EQ(rows.size(), RichTextLimit::kMaxBlocks);
    // The names count from 0, so the last of the kept rows, "线路 199", is the 200th. The rows are
    // the first ones, in their order.
    EXPECT_EQ(rows.last().toMap().value(QStringLiteral("feature")).toString(), QStringLiteral("线路 199"));
    EXPECT_EQ(list.value(QStringLiteral("text")).toString(), QStringLiteral("…"));
    // A list within the bound shows no "…".
    EXPECT_FALSE(PlanDescription::viewOf(QStringLiteral("[{\"feature\":\"高速\"}]"), Qt::green).contains(QStringLiteral("text")));
}

TEST(PlanDescriptionKinds, MarkdownKeepsHeadingsAndListsWithInertLinksAndNoImages)
{
    // The source gives five blocks: a heading, one paragraph, two items and a smaller heading. The
    // single line break inside the paragraph does not start a new block.
    const QVariantList blocks = PlanDescription::markdownBlocks(
        QStringLiteral("# 套餐\n\n**高速** 线路\n继续一行 [官网](https://evil.example/x) ![图](http://127.0.0.1:1/a.png)\n\n"
                       "- 一 & 二\n- 三\n\n### 小节"),
        QColor(QStringLiteral("#4ade80")));
    ASSERT_EQ(blocks.size(), 5);
    EXPECT_EQ(blocks[0].toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("heading"));
    EXPECT_EQ(blocks[0].toMap().value(QStringLiteral("level")).toInt(), 1);
    const QString paragraph = blocks[1].toMap().value(QStringLiteral("html")).toString();
    EXPECT_TRUE(paragraph.contains(QStringLiteral("<b>高速</b>")));
    EXPECT_TRUE(paragraph.contains(QStringLiteral("继续一行")));
    // The colour passed in must reach the HTML, since the link has no anchor tag left to style.
    EXPECT_TRUE(paragraph.contains(QStringLiteral("#4ade80")));
    // Neither the link's address nor the image's may be left in the HTML, so showing a description
    // can open or load nothing.
    EXPECT_FALSE(paragraph.contains(QStringLiteral("evil.example")));
    EXPECT_FALSE(paragraph.contains(QStringLiteral("<a ")));
    EXPECT_FALSE(paragraph.contains(QStringLiteral("img")));
    EXPECT_FALSE(paragraph.contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(blocks[2].toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("item"));
    // The bullet is part of the item's HTML, and the ampersand is escaped because the text is
    // shown as markup.
    EXPECT_EQ(blocks[2].toMap().value(QStringLiteral("html")).toString(), QStringLiteral("• 一 &amp; 二"));
    EXPECT_EQ(blocks[4].toMap().value(QStringLiteral("level")).toInt(), 3);
}

// The demo panels write every plan description in a shape the purchase sheet reads (a feature list,
// Markdown or HTML), never as a JSON object or a bare "a;b" text shown raw.
TEST(PlanDescriptionKinds, TheDemoPanelsDescriptionsReadInTheirShapes)
{
    QList<std::optional<QString>> descriptions;
    FakeV2boardPanel v2board;
    // Plans without a text description are skipped, as they have no shape to check.
    for (const auto& plan : v2board.plans) {
        if (plan.contains("content") && plan["content"].is_string())
            descriptions << QString::fromStdString(plan["content"].get<std::string>());
    }
    FakeSspanelPanel sspanel;
    // The description is taken through the model, so it is checked in the form the app itself
    // reads.
    for (const auto& shop : sspanel.shops)
        descriptions << SSPanelShopItem::fromJson(shop).description;
    // Too short a list would let the loop below pass while checking little or nothing.
    ASSERT_GE(descriptions.size(), 6);
    std::set<int> kinds;
    for (const std::optional<QString>& description : descriptions) {
        SCOPED_TRACE(description.value_or(QStringLiteral("<none>")).toStdString());
        const PlanContentType kind = PlanDescription::detectPlanContentType(description);
        // A bare "a;b" text would be detected as plain text and fail here.
        EXPECT_NE(kind, PlanContentType::text);
        // Being detected as JSON shows only the outer shape; the rows must be readable too, or the
        // sheet would show an empty list.
        if (kind == PlanContentType::json)
            EXPECT_FALSE(PlanDescription::featureRows(description).isEmpty());
        kinds.insert(static_cast<int>(kind));
    }
    // All three shapes must turn up, so the demo data keeps exercising each way of drawing a
    // description.
    EXPECT_EQ(kinds, std::set<int>({static_cast<int>(PlanContentType::json), static_cast<int>(PlanContentType::markdown),
                                     static_cast<int>(PlanContentType::html)}));
}

// Every payment tile draws a picture of the icon font, not a missing-glyph box.
TEST(PaymentIcons, AreInTheIconFont)
{
    const QString family = IconFont::instance().family();
    // An empty family means the icon font did not load. The font below would then be some default
    // one, and the glyph checks would say nothing about the icons.
    ASSERT_FALSE(family.isEmpty());
    QFont font(family);
    font.setPixelSize(18);
    const QFontMetrics metrics(font);
    // "other" stands for a key without an icon and checks the fallback glyph.
    for (const char* key : {"wallet", "balance", "alipay", "wxpay", "qqpay", "crypto", "other"}) {
        const int glyph = PurchaseSheet::paymentIcon(QString::fromLatin1(key));
        // The lookup takes a full code point, so it also works for glyphs above the 16-bit range.
        // A failure prints the key and the code in hex.
        EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(glyph))) << key << " 0x" << std::hex << glyph;
    }
}

}  // namespace purchase_sheet_test
}  // namespace app::test
