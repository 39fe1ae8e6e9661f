/*
 * Loads the panel's plans, turns them into priced cards and takes a chosen plan through the
 * purchase sheet to an order, a payment and a closing dialog. SSPanel plans are converted to Plan
 * for display, while their originals stay in _sspanelPlans under the same id for the sheet and the
 * purchase. The sheet's callbacks lead to purchasePlan() or purchaseSSPanel(), which close the
 * sheet before they contact the panel. The coroutines run detached, so after a wait they test self
 * and _disposed before they touch the page again.
 */
#include "screens/shop/shop_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/plan_variant.h"
#include "panel/api_registry.h"
#include "panel/plan_api.h"
#include "panel/sspanel_metron_shop_api.h"
#include "platform/url_launcher.h"
#include "screens/shop/payment_screen.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QUrl>
#include <QVariantMap>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"ShopScreen", message);
}

const QString kNetworkTrouble = QStringLiteral("您的网络似乎有点问题，请稍后重试");

QString orNone(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

ShopConfig shopConfig()
{
    // Read afresh at each call and returned as a copy, so a caller that needs several fields takes
    // one copy and works from that.
    return AppConfigService::instance().config().features.shop;
}

bool isSSPanel()
{
    return AppConfigService::instance().isSSPanelMetron();
}

// An address the browser may be given: absolute, http or https, with a host.
bool isWebAddress(const QUrl& url)
{
    // The host test matters on its own: "https:/pay" has an accepted scheme but no host, so it is
    // refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Opens a dialog and gives its id (DialogService numbers them as they open).
QCoro::Task<QVariant> openDialog(DialogRequest request, int& id)
{
    // This is a plain function, not a coroutine, so id is written during the call and may refer to
    // a local of the caller. It relies on open() emitting opened before it returns, because the
    // connection is cut right afterwards.
    DialogService& dialogs = DialogService::instance();
    const QMetaObject::Connection opened = QObject::connect(&dialogs, &DialogService::opened, &dialogs, [&id](int given) {
        // Takes the first number given during the call and ignores later ones, so the caller must
        // pass id as 0.
        if (id == 0)
            id = given;
    });
    QCoro::Task<QVariant> answer = dialogs.open(std::move(request));
    QObject::disconnect(opened);
    return answer;
}

}  // namespace

ShopScreen::ShopScreen(QObject* parent)
    : QObject(parent)
    , _orderWait(this)
{
    // The traffic-reset card follows the user's traffic.
    _userListener = connect(&UserProvider::instance(), &UserProvider::changed, this, &ShopScreen::changed);
}

ShopScreen::~ShopScreen()
{
    // Set before closeSheet(), because answering the dialog may resume a waiting coroutine while
    // this destructor still runs. A QPointer to the page is not yet null at that point, as
    // ~QObject clears it later, so self alone would not stop such a coroutine.
    _disposed = true;
    disconnect(_userListener);
    closeSheet();
}

void ShopScreen::start()
{
    // The view may call this again when it is shown once more; the plans are then kept and no
    // second load starts.
    if (_started)
        return;
    _started = true;
    loadPlans();  // runs on its own; the page shows its progress
}

void ShopScreen::retry()
{
    // No _started test here: a retry has to load again after the first attempt.
    loadPlans();  // runs on its own
}

void ShopScreen::setFrame(QObject* frame)
{
    if (_frame == frame)
        return;
    _frame = frame;
    emit changed();
}

// --- loading ---

QCoro::Task<> ShopScreen::loadPlans()
{
    // The page can be destroyed while the request runs, so this pointer, not "this", is asked
    // after the wait.
    QPointer<ShopScreen> self(this);
    // Both flags are reset before the first wait, so showEmpty() turns false and a former failure
    // disappears while the new request runs.
    _isLoading = true;
    _loadFailed = false;
    emit changed();
    try {
        if (isSSPanel()) {
            log(QStringLiteral("SSPanel 模式，获取商店列表..."));
            const SSPanelResult<QList<SSPanelPlan>> result = co_await SSPanelMetronShopApi().getPlans();
            if (!self || _disposed)
                co_return;
            const QList<SSPanelPlan> list = result.data.value_or(QList<SSPanelPlan>());
            log(QStringLiteral("SSPanel 商店结果: isSuccess=%1, count=%2")
                    .arg(result.success ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(list.size()));
            log(QStringLiteral("SSPanel 合并后套餐数: %1").arg(list.size()));
            QHash<qint64, SSPanelPlan> byId;
            QList<Plan> plans;
            for (const SSPanelPlan& plan : list) {
                log(QStringLiteral("套餐: %1, 月=%2, 季=%3, 半年=%4, 年=%5, 流量=%6GB")
                        .arg(plan.name, orNone(plan.price(QStringLiteral("month"))),
                             orNone(plan.price(QStringLiteral("quarter"))), orNone(plan.price(QStringLiteral("half_year"))),
                             orNone(plan.price(QStringLiteral("year"))))
                        .arg(plan.traffic));
                // The key is the classId that fromSSPanelPlan() also uses as Plan::id, so later
                // lookups with plan.id find the original. If a classId comes twice, the hash keeps
                // the last one.
                byId.insert(plan.classId, plan);
                plans << fromSSPanelPlan(plan);
            }
            // Both lists are replaced with no wait between them and before changed is emitted, so
            // trafficText() finds the originals that belong to the new cards.
            _sspanelPlans = byId;
            _plans = plans;
            _isLoading = false;
            emit changed();
            co_return;
        }
        const ApiResult<QList<Plan>> result = co_await ApiRegistry::instance().planApi().fetchPlans();
        if (!self || _disposed)
            co_return;
        if (!result.success || !result.data) {
            ToastService::instance().show(kNetworkTrouble);
            // A failed reload leaves the former _plans in place, but showEmpty() is true as long
            // as this flag is set.
            _loadFailed = true;
            _isLoading = false;
            emit changed();
            co_return;
        }
        _plans = *result.data;
        _isLoading = false;
        emit changed();
    } catch (const std::exception& error) {
        if (!self || _disposed)
            co_return;
        log(QStringLiteral("加载套餐失败: %1").arg(QString::fromUtf8(error.what())));
        ToastService::instance().show(kNetworkTrouble);
        _loadFailed = true;
        _isLoading = false;
        emit changed();
    }
}

// --- rules ---

bool ShopScreen::isPeriodic(const Plan& plan)
{
    // Tests whether a price is present, not its amount: a month price of 0 still makes the plan
    // periodic.
    return plan.monthPrice || plan.quarterPrice || plan.halfYearPrice || plan.yearPrice || plan.twoYearPrice
           || plan.threeYearPrice;
}

bool ShopScreen::isOnetime(const Plan& plan)
{
    // Periodic prices win: a plan with both a month price and a one-time price counts as periodic
    // and stays out of the one-time tab.
    return !isPeriodic(plan) && plan.onetimePrice.has_value();
}

QString ShopScreen::chipMoney(qint64 cents)
{
    // 1000 cents gives "¥10" here, while 1050 leaves a remainder of 50 and is formatted by
    // PurchaseSheet::money().
    if (cents % 100 == 0)
        return QStringLiteral("¥%1").arg(cents / 100);
    return PurchaseSheet::money(cents);
}

QString ShopScreen::priceText(const Plan& plan)
{
    std::optional<qint64> lowest;
    for (const std::optional<qint64>& price : {plan.monthPrice, plan.quarterPrice, plan.halfYearPrice, plan.yearPrice,
                                               plan.twoYearPrice, plan.threeYearPrice, plan.onetimePrice}) {
        // Prices of 0 are skipped, so they don't hide a real one: month 0 and year 9900 give "¥99
        // 起". A plan with nothing above 0 leaves lowest empty and is shown as free.
        if (price && *price > 0 && (!lowest || *price < *lowest))
            lowest = price;
    }
    if (!lowest)
        return QStringLiteral("免费");
    return chipMoney(*lowest) + (isOnetime(plan) ? QString() : QStringLiteral(" 起"));
}

qint64 ShopScreen::minTraffic(const SSPanelPlan& plan)
{
    std::optional<qint64> smallest;
    for (const QString& cycle : SSPanelPlan::periodKeys()) {
        // A cycle without a price does not count, even if it has a traffic figure. With a base
        // traffic of 150, a priced month of 100 and a priced quarter without its own figure, the
        // candidates are 100 and 150, so the result is 100.
        if (!plan.price(cycle))
            continue;
        const qint64 traffic = plan.periodTraffic(cycle).value_or(plan.traffic);
        if (!smallest || traffic < *smallest)
            smallest = traffic;
    }
    return smallest.value_or(plan.traffic);
}

bool ShopScreen::hasUniformTraffic(const SSPanelPlan& plan)
{
    // Compares the same candidates as minTraffic(), so the two must keep the same rule for skipped
    // cycles and for the fallback. A plan with no priced cycle counts as uniform.
    std::optional<qint64> first;
    for (const QString& cycle : SSPanelPlan::periodKeys()) {
        if (!plan.price(cycle))
            continue;
        const qint64 traffic = plan.periodTraffic(cycle).value_or(plan.traffic);
        if (!first)
            first = traffic;
        else if (traffic != *first)
            return false;
    }
    return true;
}

Plan ShopScreen::fromSSPanelPlan(const SSPanelPlan& source)
{
    Plan plan;
    plan.id = source.classId;
    plan.name = source.name;
    plan.content = source.description;
    plan.monthPrice = source.price(QStringLiteral("month"));
    plan.quarterPrice = source.price(QStringLiteral("quarter"));
    plan.halfYearPrice = source.price(QStringLiteral("half_year"));
    plan.yearPrice = source.price(QStringLiteral("year"));
    plan.onetimePrice = source.price(QStringLiteral("onetime"));
    // Holds the smallest traffic of the priced cycles; trafficText() adds "起" when
    // hasUniformTraffic() says the cycles differ.
    plan.transferEnable = minTraffic(source);
    plan.show = true;
    return plan;
}

QList<Plan> ShopScreen::sorted(QList<Plan> plans, const QStringList& keywords)
{
    if (keywords.isEmpty())
        return plans;
    QList<Plan> first;
    QList<Plan> rest;
    // The list came by value, so its plans can be moved out. The match is case-sensitive: with the
    // keyword "VIP", the names Pro, Basic VIP, VIP come out as Basic VIP, VIP, Pro.
    for (Plan& plan : plans) {
        bool matches = false;
        for (const QString& keyword : keywords)
            matches = matches || plan.name.contains(keyword);
        (matches ? first : rest) << std::move(plan);
    }
    return first + rest;
}

QString ShopScreen::trafficText(const Plan& plan) const
{
    // One-time plans are handled first, because their traffic is a total and not a monthly amount.
    if (isOnetime(plan))
        return QStringLiteral("共 ") + plan.transfer() + QStringLiteral(" 流量");
    if (isSSPanel()) {
        const auto it = _sspanelPlans.constFind(plan.id);
        if (it != _sspanelPlans.cend() && !hasUniformTraffic(*it))
            return QStringLiteral("月流量 ") + plan.transfer() + QStringLiteral(" 起");
    }
    return QStringLiteral("月流量 ") + plan.transfer();
}

bool ShopScreen::showTabs() const
{
    // A setting that is absent counts as on. The tabs still need at least one one-time plan, since
    // the second tab would otherwise be empty.
    if (!shopConfig().showPeriodCategory.value_or(true))
        return false;
    for (const Plan& plan : _plans) {
        if (isOnetime(plan))
            return true;
    }
    return false;
}

QList<Plan> ShopScreen::shownPlans() const
{
    const ShopConfig shop = shopConfig();
    QList<Plan> periodic;
    QList<Plan> onetime;
    for (const Plan& plan : _plans) {
        // A plan with neither a periodic nor a one-time price lands in no list and gets no card,
        // though it stays in _plans and showPlanById() still finds it.
        if (isPeriodic(plan))
            periodic << plan;
        else if (isOnetime(plan))
            onetime << plan;
    }
    if (!shop.showPeriodCategory.value_or(true))
        return sorted(periodic + onetime, shop.priorityKeywords);
    // Asks showTabs() as well as the index: if a reload brings no one-time plans while the second
    // tab is selected, the periodic plans are shown instead of an empty page.
    if (showTabs() && _selectedPlanType == 1)
        return sorted(onetime, shop.priorityKeywords);
    return sorted(periodic, shop.priorityKeywords);
}

QVariantList ShopScreen::planCards() const
{
    QVariantList cards;
    for (const Plan& plan : shownPlans()) {
        cards << QVariantMap{{QStringLiteral("id"), plan.id},
                             {QStringLiteral("name"), plan.name},
                             {QStringLiteral("trafficText"), trafficText(plan)},
                             {QStringLiteral("priceText"), priceText(plan)}};
    }
    return cards;
}

std::optional<Plan> ShopScreen::currentPlan() const
{
    // The plan comes from the user's subscription and not from _plans, so the traffic reset works
    // before the shop list has loaded and for a plan that is no longer listed.
    const std::optional<SubscribeInfo>& info = UserProvider::instance().subscribeInfo();
    return info ? info->plan : std::nullopt;
}

bool ShopScreen::resetTrafficCardVisible() const
{
    // The card belongs to the periodic tab, so choosing the one-time tab hides it.
    if (_selectedPlanType != 0 || !UserProvider::instance().hasUser())
        return false;
    const std::optional<Plan> plan = currentPlan();
    if (!plan || !plan->resetPrice || *plan->resetPrice <= 0)
        return false;
    const ResetTrafficRule rule = shopConfig().resetTraffic;
    if (rule.mode == QLatin1String("hidden"))
        return false;
    // The threshold is a percentage and the ratio a fraction: a threshold of 80 shows the card
    // from a ratio of 0.8 upwards.
    return UserProvider::instance().usageRatio() >= static_cast<double>(rule.threshold) / 100.0;
}

QString ShopScreen::resetCardLine() const
{
    // Rounded to the nearest whole percent, so a ratio of 0.856 reads as 86%.
    return QStringLiteral("流量已使用 %1%，点击购买重置").arg(qRound(UserProvider::instance().usageRatio() * 100.0));
}

QString ShopScreen::resetCardPrice() const
{
    const std::optional<Plan> plan = currentPlan();
    return plan && plan->resetPrice ? chipMoney(*plan->resetPrice) : QString();
}

bool ShopScreen::resetTrafficOptionVisible(const Plan& plan) const
{
    const std::optional<User>& user = UserProvider::instance().user();
    // A reset applies to the plan the user already holds, so the option is offered when that very
    // plan is opened.
    if (!user || user->planId != plan.id)
        return false;
    if (!plan.resetPrice || *plan.resetPrice <= 0)
        return false;
    const ResetTrafficRule rule = shopConfig().resetTraffic;
    if (rule.mode == QLatin1String("hidden"))
        return false;
    // This mode skips the usage test for the option in the sheet; the card has no such branch and
    // still waits for the threshold.
    if (rule.mode == QLatin1String("always"))
        return true;
    return UserProvider::instance().usageRatio() >= static_cast<double>(rule.threshold) / 100.0;
}

// --- taps and jumps ---

void ShopScreen::selectPlanType(int index)
{
    // Values other than 0 and 1 are ignored, because shownPlans() and the reset card know just
    // these two tabs.
    if (index != 0 && index != 1)
        return;
    _selectedPlanType = index;
    emit changed();
}

void ShopScreen::tapPlan(qint64 planId)
{
    showPlanById(planId);
}

void ShopScreen::tapResetCard()
{
    // No price test is needed for a tap on the visible card, as resetTrafficCardVisible() already
    // demands a price above 0.
    if (const std::optional<Plan> plan = currentPlan())
        showResetTrafficSheet(*plan);
}

void ShopScreen::showPlanById(qint64 planId)
{
    // Does nothing for an unknown id, which includes a call made before the plans have loaded.
    for (const Plan& plan : _plans) {
        if (plan.id == planId) {
            showPlanDetail(plan);
            return;
        }
    }
}

void ShopScreen::showPlanDetail(const Plan& plan)
{
    // openSheet() takes its own copy of the plan, so a reload of _plans while the sheet is shown
    // does not change what is bought.
    openSheet(plan, false, resetTrafficOptionVisible(plan));  // runs while the sheet is shown
}

void ShopScreen::showPlanDetailOf(const QVariant& plan)
{
    if (plan.canConvert<Plan>())
        showPlanDetail(plan.value<Plan>());
}

void ShopScreen::showResetTrafficDetail()
{
    const std::optional<Plan> plan = currentPlan();
    if (!plan) {
        log(QStringLiteral("showResetTrafficDetail: 当前无套餐"));
        return;
    }
    // A jump from outside the card has not passed its visibility test, so the price is checked
    // here and the user is told why no sheet opens.
    if (!plan->resetPrice || *plan->resetPrice <= 0) {
        log(QStringLiteral("showResetTrafficDetail: 当前套餐无重置流量价格"));
        ToastService::instance().show(QStringLiteral("当前套餐不支持流量重置"));
        return;
    }
    showResetTrafficSheet(*plan);
}

void ShopScreen::showResetTrafficSheet(const Plan& plan)
{
    openSheet(plan, true, true);  // runs while the sheet is shown
}

QCoro::Task<> ShopScreen::openSheet(Plan plan, bool resetMode, bool showResetOption)
{
    QPointer<ShopScreen> self(this);
    // At most one sheet is open at a time, so a former one is closed before the new one is built.
    closeSheet();
    PurchaseSheet::Inputs inputs;
    inputs.plan = plan;
    inputs.isDark = ShellPalette::instance().dark();
    inputs.isSSPanel = isSSPanel();
    if (inputs.isSSPanel) {
        const auto it = _sspanelPlans.constFind(plan.id);
        if (it != _sspanelPlans.cend())
            inputs.ssPanelPlan = *it;
    }
    inputs.resetMode = resetMode;
    inputs.showResetOption = showResetOption;
    // The callback holds a QPointer and a copy of the plan, because the sheet may call it after
    // the page has gone.
    inputs.onPurchase = [self, plan](QString period, std::optional<QString> code) {
        if (self)
            self->purchasePlan(plan, std::move(period), std::move(code));  // runs on its own
    };
    if (inputs.isSSPanel) {
        inputs.onSSPanelPurchase = [self, plan](QString period, bool package, QString method,
                                                std::optional<QString> coupon) {
            if (self)
                self->purchaseSSPanel(plan, std::move(period), package, std::move(method), std::move(coupon));
        };
    }
    // The page is the parent, so the sheet is destroyed with it if the coroutine ends early
    // because self is null.
    auto* sheet = new PurchaseSheet(std::move(inputs), this);
    _sheet = sheet;
    DialogRequest request;
    request.title = QString();
    request.bottomSheet = true;
    request.dismissible = true;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/PurchaseSheet.qml"));
    request.properties = {{QStringLiteral("sheet"), QVariant::fromValue<QObject*>(sheet)}};
    int id = 0;
    // The dialog is opened first and awaited further down, since closeSheet() needs its number
    // while the sheet is on screen.
    QCoro::Task<QVariant> closed = openDialog(std::move(request), id);
    _sheetDialogId = id;
    emit changed();
    QPointer<PurchaseSheet> guard(sheet);
    co_await std::move(closed);
    // Closed by the user or by a purchase road: a coupon check still running changes nothing now.
    if (guard)
        guard->close();
    if (!self)
        co_return;
    // The fields may already belong to a newer sheet. If dialog 4 was closed to open dialog 5, the
    // coroutine of 4 resumes with _sheetDialogId at 5 or 0, leaves the fields alone and deletes
    // just its own sheet.
    if (_sheetDialogId == id) {
        _sheetDialogId = 0;
        _sheet = nullptr;
        emit changed();
    }
    if (guard)
        guard->deleteLater();
}

void ShopScreen::closeSheet()
{
    if (_sheet)
        _sheet->close();
    // The number is cleared before answer(), which may resume openSheet(); that coroutine then
    // finds a different number and skips its own clearing.
    const int id = std::exchange(_sheetDialogId, 0);
    _sheet = nullptr;
    if (id != 0)
        DialogService::instance().answer(id, QStringLiteral("closed"));
}

// --- purchase roads ---

QCoro::Task<> ShopScreen::purchasePlan(Plan plan, QString period, std::optional<QString> couponCode)
{
    // The arguments are taken by value and live in the coroutine frame. They remain valid after
    // closeSheet(), which leads to the deletion of the sheet that owns the calling callback.
    QPointer<ShopScreen> self(this);
    closeSheet();
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("创建订单中..."));
    OrderWait::Hold waiting = _orderWait.hold();
    try {
        // An empty code is turned into no code, so the order request is made without a coupon.
        if (couponCode && couponCode->isEmpty())
            couponCode.reset();
        const ApiResult<Order> result = co_await ApiRegistry::instance().planApi().createOrder(plan.id, period, couponCode);
        // The hold and the loading toast end before PaymentScreen::open(), which waits for the
        // user; otherwise the barrier would lie over the payment. The toast is dismissed ahead of
        // the self test because it belongs to ToastService and would outlive a closed page.
        waiting.release();
        toasts.dismiss(loading);
        if (!self || _disposed)
            co_return;
        if (!result.success || !result.data) {
            toasts.show(result.message.value_or(QStringLiteral("创建订单失败")));
            co_return;
        }
        // An unpaid return shows nothing further, since no purchase took place that a dialog could
        // confirm.
        const bool paid = co_await PaymentScreen::open(*result.data);
        if (!self || _disposed)
            co_return;
        if (paid)
            showPurchaseSuccessDialog(plan.name);  // runs on its own
    } catch (const std::exception&) {
        waiting.release();
        toasts.dismiss(loading);
        if (self && !_disposed)
            toasts.show(QStringLiteral("创建订单失败"));
    }
}

QCoro::Task<> ShopScreen::purchaseSSPanel(Plan plan, QString period, bool, QString method, std::optional<QString> coupon)
{
    QPointer<ShopScreen> self(this);
    closeSheet();
    ToastService& toasts = ToastService::instance();
    // The converted Plan lacks the shop ids, so the original is looked up again; a reload may have
    // removed it since the sheet was opened.
    const auto it = _sspanelPlans.constFind(plan.id);
    if (it == _sspanelPlans.cend()) {
        toasts.show(QStringLiteral("套餐数据错误"));
        co_return;
    }
    const SSPanelPlan ssPlan = *it;
    const QString cycle = PurchaseSheet::ssPanelCycleOf(period);
    const std::optional<qint64> shopId = ssPlan.shopId(cycle);
    const std::optional<qint64> price = ssPlan.price(cycle);
    // Both values are needed: the shop id names what is bought and the price gives the amount for
    // an online payment.
    if (!shopId || !price) {
        toasts.show(QStringLiteral("该周期暂不可购买"));
        co_return;
    }
    // A balance purchase is decided by the panel's reply to one request. Other methods go to
    // purchaseWithPayment() further down, which may answer with an address to pay at.
    if (method == QLatin1String("balance")) {
        const int loading = toasts.showLoading(QStringLiteral("购买中..."));
        OrderWait::Hold waiting = _orderWait.hold();
        try {
            const SSPanelResult<SSPanelBuyResult> result = co_await SSPanelMetronShopApi().buy(*shopId, coupon);
            waiting.release();
            toasts.dismiss(loading);
            if (!self || _disposed)
                co_return;
            // There are two levels of success: the outer one is for the request, the inner one for
            // the purchase itself, and both must hold.
            if (result.success && result.data && result.data->success) {
                showActivatedDialog(QStringLiteral("套餐购买成功！"), plan.name);  // runs on its own
                co_return;
            }
            // The purchase's own message comes first, then the request's, then the fixed text.
            std::optional<QString> message = result.data ? result.data->message : std::nullopt;
            if (!message)
                message = result.message;
            toasts.show(message.value_or(QStringLiteral("购买失败，请检查余额")));
        } catch (const std::exception&) {
            toasts.dismiss(loading);
            if (self && !_disposed)
                toasts.show(kNetworkTrouble);
        }
        co_return;
    }
    const int loading = toasts.showLoading(QStringLiteral("创建订单中..."));
    OrderWait::Hold waiting = _orderWait.hold();
    try {
        // The price is held in cents and passed on in yuan, so 1050 becomes 10.5.
        const SSPanelResult<SSPanelPaymentResult> result =
            co_await SSPanelMetronShopApi().purchaseWithPayment(method, *shopId, static_cast<double>(*price) / 100.0, coupon);
        waiting.release();
        toasts.dismiss(loading);
        if (!self || _disposed)
            co_return;
        if (!result.success || !result.data) {
            toasts.show(result.message.value_or(QStringLiteral("购买失败")));
            co_return;
        }
        // Tested before the inner success flag, so an address is opened whatever that flag says.
        // The road ends there without an activation dialog, because the outcome in the browser is
        // not known here.
        if (result.data->isUrlPayment()) {
            openPaymentUrl(*result.data->url);
            co_return;
        }
        if (!result.data->success) {
            toasts.show(result.data->message.value_or(QStringLiteral("购买失败")));
            co_return;
        }
        showActivatedDialog(QStringLiteral("套餐购买成功！"), plan.name);  // runs on its own
    } catch (const std::exception&) {
        toasts.dismiss(loading);
        if (self && !_disposed)
            toasts.show(kNetworkTrouble);
    }
}

void ShopScreen::openPaymentUrl(const QString& url)
{
    // The address is not logged: it may carry the panel's payment token.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    log(QStringLiteral("打开支付链接 (长度 %1)").arg(url.size()));
    // Strict parsing turns malformed text into an invalid QUrl, which isWebAddress() refuses
    // before the launcher is reached. A launcher that returns false ends in the same toast.
    if (!isWebAddress(address) || !UrlLauncher::open(address)) {
        if (!_disposed)
            ToastService::instance().show(QStringLiteral("无法打开支付链接"));
        return;
    }
    if (!_disposed)
        ToastService::instance().show(QStringLiteral("请在浏览器中完成支付"));
}

// --- the dialogs that end a purchase ---

QCoro::Task<> ShopScreen::showPurchaseSuccessDialog(QString planName)
{
    QPointer<ShopScreen> self(this);
    DialogRequest request;
    // The dialog can't be dismissed, so the refresh and the tab switch follow its button.
    request.dismissible = false;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/PurchaseDoneDialog.qml"));
    request.properties = {{QStringLiteral("heading"), QStringLiteral("购买成功！")},
                          {QStringLiteral("planName"), planName},
                          {QStringLiteral("line"), QStringLiteral("现在可以选择节点开始连接了")},
                          {QStringLiteral("buttonLabel"), QStringLiteral("去连接")}};
    int id = 0;
    co_await openDialog(std::move(request), id);
    if (!self || _disposed)
        co_return;
    // The user data is fetched before the switch, so the new plan is loaded by the time the home
    // tab appears. This is a second wait, hence the second test below.
    co_await UserProvider::instance().fetchUserInfo();
    if (!self || _disposed)
        co_return;
    // The pointer is null outside the main frame and after the frame is destroyed; the purchase
    // then ends on the current page.
    if (_frame)
        QMetaObject::invokeMethod(_frame, "switchTab", Q_ARG(int, 0));
}

QCoro::Task<> ShopScreen::showActivatedDialog(QString title, QString planName)
{
    QPointer<ShopScreen> self(this);
    DialogRequest request;
    request.dismissible = false;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/PurchaseDoneDialog.qml"));
    request.properties = {{QStringLiteral("heading"), title},
                          {QStringLiteral("line"), QStringLiteral("套餐\"%1\"已生效").arg(planName)},
                          {QStringLiteral("buttonLabel"), QStringLiteral("返回首页")}};
    int id = 0;
    co_await openDialog(std::move(request), id);
    if (!self || _disposed)
        co_return;
    co_await UserProvider::instance().fetchUserInfo();
    if (!self || _disposed)
        co_return;
    // Popping may destroy this page, so the loop works on the service alone and touches no member.
    // It stops at depth 1, which leaves the root page.
    NavigationService& navigation = NavigationService::instance();
    while (navigation.depth() > 1)
        navigation.pop();
}

bool ShopScreen::cardShopEnabled()
{
    // The property is CONSTANT and has no change signal, so bindings do not follow a later change
    // of the configuration.
    return AppConfigService::instance().isFakaEnabled();
}

}  // namespace app
