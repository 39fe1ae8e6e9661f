/*
 * Turns one plan and the signed-in user's balance into the texts, tiles and button state of a
 * purchase view, and passes the finished choice to a callback. The constructor picks a default
 * period and payment method; after that the setters change the selection and emit changed, and the
 * getters compute their values anew from it, so no derived text is stored. Prices are whole cents
 * until money() formats them. The coupon check is a coroutine that can outlive the sheet, so it
 * looks again at the object and at _closed before it stores a result. isSSPanelRoad() decides
 * which callback buy() uses and whether a payment method is required.
 */
#include "screens/shop/purchase_sheet.h"

#include "config/app_config_service.h"
#include "config/panel_feature.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/plan_api.h"
#include "panel/sspanel_metron_shop_api.h"
#include "screens/shop/plan_description.h"
#include "state/user_provider.h"
#include "state/vemra_theme.h"

#include <QPointer>

#include <cmath>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"ShopScreen", message);
}

// A signed-out user and a user without a balance both count as 0 cents, so callers need no
// separate case for them.
qint64 userBalance()
{
    const std::optional<User>& user = UserProvider::instance().user();
    return user ? user->balance.value_or(0) : 0;
}

}  // namespace

PurchaseSheet::PurchaseSheet(Inputs inputs, QObject* parent)
    : QObject(parent)
    , _in(std::move(inputs))
{
    _couponEnabled = AppConfigService::isFeatureEnabled(PanelFeature::coupon);
    // Reads _in, which the initializer list has already filled; the views connect later, so no
    // signal is needed for these first values.
    chooseDefaults();
    // The purchase note follows the signed-in user.
    _userListener = connect(&UserProvider::instance(), &UserProvider::changed, this, &PurchaseSheet::changed);
}

PurchaseSheet::~PurchaseSheet()
{
    // Cuts the connection before the members are destroyed; the QObject base would do it too, but
    // only after _in and the selection are gone.
    disconnect(_userListener);
}

// The order matters beyond the tiles: chooseDefaults() takes the first key that has a price, so
// moving a key can change which period is preselected.
const QStringList& PurchaseSheet::periodKeys()
{
    static const QStringList keys{QStringLiteral("month_price"),    QStringLiteral("quarter_price"),
                                  QStringLiteral("half_year_price"), QStringLiteral("year_price"),
                                  QStringLiteral("two_year_price"), QStringLiteral("three_year_price"),
                                  QStringLiteral("onetime_price"),  QStringLiteral("reset_price")};
    return keys;
}

// A key without an entry comes back unchanged, so a new period shows its raw key until a label is
// added here.
QString PurchaseSheet::periodLabel(const QString& key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("month_price"), QStringLiteral("月付")},
        {QStringLiteral("quarter_price"), QStringLiteral("季付")},
        {QStringLiteral("half_year_price"), QStringLiteral("半年付")},
        {QStringLiteral("year_price"), QStringLiteral("年付")},
        {QStringLiteral("two_year_price"), QStringLiteral("两年付")},
        {QStringLiteral("three_year_price"), QStringLiteral("三年付")},
        {QStringLiteral("onetime_price"), QStringLiteral("一次性")},
        {QStringLiteral("reset_price"), QStringLiteral("重置流量")}};
    return labels.value(key, key);
}

// Empty means either an unknown key or a period the plan has no price for. A price of 0 is still a
// value, so such a period gets a tile and can be selected.
std::optional<qint64> PurchaseSheet::priceForPeriod(const Plan& plan, const QString& key)
{
    if (key == QLatin1String("month_price"))
        return plan.monthPrice;
    if (key == QLatin1String("quarter_price"))
        return plan.quarterPrice;
    if (key == QLatin1String("half_year_price"))
        return plan.halfYearPrice;
    if (key == QLatin1String("year_price"))
        return plan.yearPrice;
    if (key == QLatin1String("two_year_price"))
        return plan.twoYearPrice;
    if (key == QLatin1String("three_year_price"))
        return plan.threeYearPrice;
    if (key == QLatin1String("onetime_price"))
        return plan.onetimePrice;
    if (key == QLatin1String("reset_price"))
        return plan.resetPrice;
    return std::nullopt;
}

// Maps a period key to the cycle name used for traffic and shop ids on SSPanel. Keys without a
// branch, month_price among them, give "month".
QString PurchaseSheet::ssPanelCycleOf(const QString& key)
{
    if (key == QLatin1String("quarter_price"))
        return QStringLiteral("quarter");
    if (key == QLatin1String("half_year_price"))
        return QStringLiteral("half_year");
    if (key == QLatin1String("year_price"))
        return QStringLiteral("year");
    if (key == QLatin1String("onetime_price"))
        return QStringLiteral("onetime");
    return QStringLiteral("month");
}

QString PurchaseSheet::money(qint64 cents)
{
    // The sign is split off first because % keeps the sign of a negative number in C++. -1234
    // becomes 1234, then 12 and 34, and reads "-¥12.34"; the padding to two digits makes 5 read
    // "¥0.05".
    const qint64 whole = cents < 0 ? -cents : cents;
    return QStringLiteral("%1¥%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

// Works on cents and returns cents. Without a coupon, or with a type other than 1 and 2, the price
// comes back unchanged; a coupon without a value counts as 0 off.
qint64 PurchaseSheet::discountedPrice(qint64 price, const std::optional<CouponCheckResult>& coupon)
{
    if (!coupon)
        return price;
    const qint64 value = coupon->value.value_or(0);
    // Type 1 is an amount in cents and stops at zero: 500 off a price of 300 gives 0, not -200.
    if (coupon->type == 1) {
        const qint64 left = price - value;
        return left > 0 ? left : 0;
    }
    // Type 2 is a percentage, and the discount is what gets rounded, not the result: 999 at 15
    // percent is 149.85 off, rounded to 150, which leaves 849.
    if (coupon->type == 2)
        return price - static_cast<qint64>(std::llround(static_cast<double>(price * value) / 100.0));
    return price;
}

// Follows the same type numbers as discountedPrice(): type 1 with 500 reads "优惠 ¥5.00", type 2
// with 15 reads "优惠 15%". A new coupon type needs a branch in both methods.
QString PurchaseSheet::couponText(const std::optional<CouponCheckResult>& coupon)
{
    if (!coupon || !coupon->value)
        return QString();
    if (coupon->type == 1)
        return QStringLiteral("优惠 ") + money(*coupon->value);
    if (coupon->type == 2)
        return QStringLiteral("优惠 %1%").arg(*coupon->value);
    return QString();
}

// A configured icon wins; otherwise the type is searched for the known names in list order, so
// "pay_wxpay" gives "wxpay". A type that contains none of them falls back to "alipay".
QString PurchaseSheet::paymentIconKey(const QString& type, const std::optional<QString>& icon)
{
    if (icon && !icon->isEmpty())
        return *icon;
    for (const char* key : {"alipay", "wxpay", "qqpay", "crypto"}) {
        if (type.contains(QLatin1String(key)))
            return QString::fromLatin1(key);
    }
    return QStringLiteral("alipay");
}

int PurchaseSheet::paymentIcon(const QString& key)
{
    // Code points of the module's Material Icons font; keys that share a picture share one.
    if (key == QLatin1String("wallet") || key == QLatin1String("balance"))
        return 0xE850;  // account_balance_wallet
    if (key == QLatin1String("wxpay"))
        return 0xE0B7;  // chat
    if (key == QLatin1String("qqpay"))
        return 0xE0C9;  // message
    if (key == QLatin1String("crypto"))
        return 0xEBC5;  // currency_bitcoin
    // "alipay" has no branch of its own and ends here, as does any icon name from the
    // configuration that is not listed above.
    return 0xE8A1;  // payment
}

void PurchaseSheet::chooseDefaults()
{
    // Reset mode counts only if the plan has a reset price; otherwise the first priced period is
    // taken. A plan with just quarter and year prices starts on quarter_price, and a plan without
    // prices leaves the period empty, which keeps buyEnabled() false.
    if (_in.resetMode && _in.plan.resetPrice)
        _selectedPeriod = QStringLiteral("reset_price");
    else {
        for (const QString& key : periodKeys()) {
            if (priceForPeriod(_in.plan, key)) {
                _selectedPeriod = key;
                break;
            }
        }
    }
    if (_in.isSSPanel) {
        // One cent is enough to preselect the balance, the same limit at which paymentMethodList()
        // offers it. Below that the choice is the first method of that list, configured or built
        // in, so the default has a matching tile.
        if (userBalance() >= 1) {
            _selectedPaymentMethod = QStringLiteral("balance");
        } else {
            const QList<SSPanelPaymentMethod> configured = AppConfigService::instance().sspanelPaymentMethods();
            _selectedPaymentMethod = configured.isEmpty() ? QStringLiteral("pay_alipay") : configured.first().type;
        }
    }
}

// --- what the sheet shows ---

QString PurchaseSheet::trafficText() const
{
    if (_in.ssPanelPlan && _selectedPeriod) {
        const QString cycle = ssPanelCycleOf(*_selectedPeriod);
        // The traffic of the selected cycle goes first, then the plan's general figure. Zero or
        // less is not shown as "0 GB" but falls through to the plan's own transfer text.
        const qint64 traffic = _in.ssPanelPlan->periodTraffic(cycle).value_or(_in.ssPanelPlan->traffic);
        if (traffic > 0)
            return QStringLiteral("%1 GB").arg(traffic);
    }
    return _in.plan.transfer();
}

QVariantMap PurchaseSheet::description() const
{
    return PlanDescription::viewOf(_in.plan.content, VemraTheme::primary());
}

QVariantList PurchaseSheet::periodTiles() const
{
    QVariantList tiles;
    for (const QString& key : periodKeys()) {
        // The reset tile needs both the option switched on and a reset price; the other periods
        // need just a price.
        if (key == QLatin1String("reset_price") && !_in.showResetOption)
            continue;
        const std::optional<qint64> price = priceForPeriod(_in.plan, key);
        if (!price)
            continue;
        // Comparing an empty optional with a key gives false, so no tile is marked while no period
        // is selected.
        tiles << QVariantMap{{QStringLiteral("key"), key},
                             {QStringLiteral("label"), periodLabel(key)},
                             {QStringLiteral("priceText"), money(*price)},
                             {QStringLiteral("selected"), _selectedPeriod == key}};
    }
    return tiles;
}

QString PurchaseSheet::selectedPeriodLabel() const
{
    return _selectedPeriod ? periodLabel(*_selectedPeriod) : QString();
}

std::optional<qint64> PurchaseSheet::selectedPrice() const
{
    return _selectedPeriod ? priceForPeriod(_in.plan, *_selectedPeriod) : std::nullopt;
}

QString PurchaseSheet::originalPriceText() const
{
    const std::optional<qint64> price = selectedPrice();
    // Needs a coupon and a price together; the view gets an empty string otherwise, and
    // discountedPriceText() keeps the same condition so that the two appear as a pair.
    return _appliedCoupon && price ? money(*price) : QString();
}

QString PurchaseSheet::discountedPriceText() const
{
    const std::optional<qint64> price = selectedPrice();
    return _appliedCoupon && price ? money(discountedPrice(*price, _appliedCoupon)) : QString();
}

std::optional<QString> PurchaseSheet::balanceNote() const
{
    const std::optional<User>& user = UserProvider::instance().user();
    if (!user)
        return std::nullopt;
    const qint64 balance = user->balance.value_or(0);
    const ShopConfig shop = AppConfigService::instance().config().features.shop;
    std::optional<QString> tip;
    // The one-time period takes onetimeTip and anything else, no selection included, takes
    // periodicTip. If just the other tip is configured, tip stays empty and the note falls back to
    // the balance line.
    if (shop.periodicTip || shop.onetimeTip)
        tip = _selectedPeriod == QStringLiteral("onetime_price") ? shop.onetimeTip : shop.periodicTip;
    const QString balanceLine = QStringLiteral("账户余额 ") + money(balance) + QStringLiteral(" 将优先抵扣");
    // With a tip and a balance of 1250 cents the note has two lines, the second being "账户余额 ¥12.50
    // 将优先抵扣"; with no balance the tip stands alone.
    if (tip)
        return balance >= 1 ? *tip + QLatin1Char('\n') + balanceLine : *tip;
    if (balance >= 1)
        return balanceLine;
    return std::nullopt;
}

QList<SSPanelPaymentMethod> PurchaseSheet::paymentMethodList() const
{
    QList<SSPanelPaymentMethod> methods;
    if (userBalance() > 0)
        methods << SSPanelPaymentMethod{QStringLiteral("balance"), QStringLiteral("余额支付"), QStringLiteral("wallet")};
    const QList<SSPanelPaymentMethod> configured = AppConfigService::instance().sspanelPaymentMethods();
    // Configured methods replace the two built-in ones rather than add to them. The built-in
    // entries carry no icon, so paymentIconKey() derives it from the type.
    if (configured.isEmpty()) {
        methods << SSPanelPaymentMethod{QStringLiteral("pay_alipay"), QStringLiteral("支付宝"), std::nullopt}
                << SSPanelPaymentMethod{QStringLiteral("pay_wxpay"), QStringLiteral("微信支付"), std::nullopt};
    } else {
        methods << configured;
    }
    return methods;
}

QVariantList PurchaseSheet::paymentTiles() const
{
    QVariantList tiles;
    if (!isSSPanelRoad())
        return tiles;
    for (const SSPanelPaymentMethod& method : paymentMethodList()) {
        tiles << QVariantMap{{QStringLiteral("type"), method.type},
                             {QStringLiteral("name"), method.name},
                             {QStringLiteral("glyph"), paymentIcon(paymentIconKey(method.type, method.icon))},
                             {QStringLiteral("selected"), _selectedPaymentMethod == method.type}};
    }
    return tiles;
}

bool PurchaseSheet::buyEnabled() const
{
    // buy() dereferences these optionals without another test, so whatever it uses on either road
    // has to be checked here.
    if (isSSPanelRoad())
        return _selectedPeriod.has_value() && _selectedPaymentMethod.has_value();
    return _selectedPeriod.has_value();
}

bool PurchaseSheet::buyShowsDiscount() const
{
    const std::optional<qint64> price = selectedPrice();
    // The discount must really lower the price: a coupon worth 0, or one of an unknown type,
    // leaves the plain label.
    return !isSSPanelRoad() && _appliedCoupon && price && discountedPrice(*price, _appliedCoupon) < *price;
}

QString PurchaseSheet::buyLabel() const
{
    if (!_selectedPeriod)
        return QStringLiteral("请选择周期");
    const std::optional<qint64> price = selectedPrice();
    if (isSSPanelRoad())
        return QStringLiteral("购买 ") + (price ? money(*price) : QString());
    // Dereferencing price is valid in this branch because buyShowsDiscount() is true only when
    // selectedPrice() has a value.
    if (buyShowsDiscount())
        return QStringLiteral("立即购买 ") + money(*price) + QStringLiteral(" → ")
               + money(discountedPrice(*price, _appliedCoupon));
    return QStringLiteral("立即购买 ") + (price ? money(*price) : QString());
}

// --- what the user does ---

void PurchaseSheet::selectPeriod(const QString& key)
{
    // Selecting the same tile again emits nothing, which spares the view a needless refresh.
    if (_selectedPeriod == key)
        return;
    _selectedPeriod = key;
    emit changed();
}

void PurchaseSheet::selectPaymentMethod(const QString& type)
{
    _selectedPaymentMethod = type;
    emit changed();
}

void PurchaseSheet::setCouponInput(const QString& text)
{
    // The field is locked while a coupon is applied.
    if (_appliedCoupon || text == _couponInput)
        return;
    _couponInput = text;
    emit changed();
}

void PurchaseSheet::verify()
{
    verifyCoupon();  // runs on its own; the button shows its progress
}

// Checks the typed code with the panel and ends with either an applied coupon or an error text.
// Results are gathered in locals and stored in one step at the end, so the view never sees half of
// an outcome.
QCoro::Task<> PurchaseSheet::verifyCoupon()
{
    QPointer<PurchaseSheet> self(this);
    const QString code = _couponInput.trimmed();
    // The running flag is tested here and set before the first wait, so a second press during a
    // check returns at once instead of sending another request.
    if (code.isEmpty() || _isVerifyingCoupon || _appliedCoupon || _closed)
        co_return;
    _isVerifyingCoupon = true;
    _couponError.reset();
    emit changed();
    std::optional<CouponCheckResult> applied;
    std::optional<QString> error;
    try {
        if (_in.isSSPanel && _in.ssPanelPlan && _selectedPeriod) {
            // The SSPanel check goes by shop id, which depends on the cycle. Without an id for the
            // selected period no request is sent and the error asks for a period.
            const std::optional<qint64> shopId = _in.ssPanelPlan->shopId(ssPanelCycleOf(*_selectedPeriod));
            if (!shopId) {
                error = QStringLiteral("请先选择购买周期");
            } else {
                const SSPanelResult<SSPanelCouponResult> result = co_await SSPanelMetronShopApi().checkCoupon(code, *shopId);
                // The sheet may have been deleted during the wait; self must be tested before any
                // member is touched again.
                if (!self)
                    co_return;
                if (result.success && result.data && result.data->success) {
                    const int percent = result.data->discountPercent();
                    CouponCheckResult coupon;
                    // The SSPanel percentage is stored as a type 2 coupon, so the price and text
                    // methods serve both panels: 20 percent on 3000 cents gives 2400.
                    coupon.type = 2;
                    coupon.value = percent;
                    applied = coupon;
                    log(QStringLiteral("SSPanel 优惠码验证成功: %1% 折扣").arg(percent));
                } else {
                    // The message inside the coupon data is preferred, then that of the whole
                    // result, then a fixed text, so a failed check always leaves something to
                    // show.
                    error = result.data && result.data->message ? result.data->message : result.message;
                    if (!error)
                        error = QStringLiteral("无效的优惠码");
                }
            }
        } else {
            const ApiResult<CouponCheckResult> result =
                co_await ApiRegistry::instance().planApi().checkCoupon(code, _in.plan.id);
            if (!self)
                co_return;
            if (result.success && result.data)
                applied = result.data;
            else
                error = result.message.value_or(QStringLiteral("无效的优惠码"));
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        applied.reset();
        error = QStringLiteral("验证优惠码失败");
    }
    // Cleared before the test of _closed, so a closed sheet does not stay marked as checking,
    // while its late result is dropped.
    _isVerifyingCoupon = false;
    if (_closed)
        co_return;
    _appliedCoupon = applied;
    _couponError = error;
    emit changed();
}

void PurchaseSheet::removeCoupon()
{
    // The input is cleared with the coupon: the field unlocks empty, and buy() then passes no
    // code.
    _appliedCoupon.reset();
    _couponInput.clear();
    _couponError.reset();
    emit changed();
}

void PurchaseSheet::buy()
{
    if (!buyEnabled() || _closed)
        return;
    const QString code = _couponInput.trimmed();
    if (isSSPanelRoad()) {
        // isSSPanelRoad() has already established that this callback is set. It receives the
        // trimmed input whether or not a coupon was applied, whereas onPurchase gets a code only
        // with an applied coupon.
        _in.onSSPanelPurchase(*_selectedPeriod, false, *_selectedPaymentMethod,
                              code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        return;
    }
    if (_in.onPurchase)
        _in.onPurchase(*_selectedPeriod, _appliedCoupon && !code.isEmpty() ? std::optional<QString>(code) : std::nullopt);
}

void PurchaseSheet::close()
{
    // The flag is never set back, so a closed sheet ignores further buy() and verifyCoupon() calls
    // and cannot be reused.
    _closed = true;
}

}  // namespace app
