/*
 * Loads the user's coupons together with the plans, turns them into the rows of a sectioned list
 * and buys a plan period with a coupon. A load replaces _coupons and _plans, and rebuild() derives
 * the rows from these two lists, _openId and the current time; changing which card is open goes
 * through rebuild() as well. A purchase runs as its own coroutine from createOrder to payOrder and
 * closes the page only after a paid order. Since the user can leave during a wait, that coroutine
 * holds a QPointer to the page and tests it before going on.
 */
#include "coupon_screen.h"

#include "coupon_rules.h"
#include "list_page_load.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "payment_request.h"
#include "platform/clock.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

QVariantMap headerRow(const QString& title, int count)
{
    return {{QStringLiteral("kind"), QStringLiteral("header")},
            {QStringLiteral("title"), title},
            {QStringLiteral("count"), count}};
}

struct CouponsAndPlans {
    QList<Coupon> coupons;
    QList<Plan> plans;
};

// The coupons, with the plans that they apply to (none when the plans do not load). Both requests
// are under way before the first wait.
QCoro::Task<ApiResult<CouponsAndPlans>> fetchCouponsAndPlans()
{
    // A QCoro task starts running when it is created, not when it is awaited, so creating both
    // tasks first lets the requests overlap.
    PlanApi& api = ApiRegistry::instance().planApi();
    QCoro::Task<ApiResult<QList<Coupon>>> couponsTask = api.fetchCoupons();
    QCoro::Task<ApiResult<QList<Plan>>> plansTask = api.fetchPlans();
    const ApiResult<QList<Coupon>> coupons = co_await std::move(couponsTask);
    const ApiResult<QList<Plan>> plans = co_await std::move(plansTask);
    // Only the coupons decide between success and failure; failed plans become an empty list
    // below, so the cards still show, just without plan blocks.
    if (!coupons.success || !coupons.data)
        co_return ApiResult<CouponsAndPlans>::failure(coupons.message.value_or(QString()));
    co_return ApiResult<CouponsAndPlans>::ok(
        CouponsAndPlans{*coupons.data, plans.success && plans.data ? *plans.data : QList<Plan>()});
}

}  // namespace

CouponScreen::CouponScreen(QObject* parent)
    : QObject(parent)
    , _rows({"kind", "title", "count", "couponId", "name", "code", "valueText", "typeBadge", "expiryText", "expired",
             "expiringSoon", "open", "periodChips", "plansLabel", "planBlocks"},
            this)
    , _orderWait(this)
{
}

int CouponScreen::availableCount() const
{
    // One clock reading serves the whole count, so no two coupons are judged at different moments.
    // Coupons that have not started are in neither this count nor expiredCount().
    const QDateTime now = Clock::instance().now();
    return static_cast<int>(std::count_if(_coupons.begin(), _coupons.end(),
                                          [&](const Coupon& c) { return coupon_rules::isAvailable(c, now); }));
}

int CouponScreen::expiredCount() const
{
    const QDateTime now = Clock::instance().now();
    return static_cast<int>(std::count_if(_coupons.begin(), _coupons.end(),
                                          [&](const Coupon& c) { return coupon_rules::isExpired(c, now); }));
}

void CouponScreen::start()
{
    if (_started)
        return;
    _started = true;
    load();  // runs on its own; it checks that the page still exists after the wait
}

void CouponScreen::reload()
{
    // _loading is already true before the first load, so it can't by itself mean that a request is
    // running. Only together with _started does it, which lets a reload before start() through;
    // that reload then makes a later start() do nothing.
    if (_loading && _started)
        return;
    _started = true;
    load();  // runs on its own
}

void CouponScreen::toggleCoupon(qint64 couponId)
{
    const QDateTime now = Clock::instance().now();
    for (const Coupon& coupon : _coupons) {
        if (coupon.id != couponId)
            continue;
        // Validity is checked again at the tap, because a coupon can run out while its row is
        // still on screen.
        if (!coupon_rules::isAvailable(coupon, now))
            return;  // expired cards do not open
        // At most one card is open: tapping card 7 while 5 is open moves _openId to 7, and tapping
        // 7 again clears it.
        _openId = _openId == couponId ? std::nullopt : std::optional<qint64>(couponId);
        rebuild();
        return;
    }
}

void CouponScreen::copyCode(const QString& code)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(code);
    ToastService::instance().show(QStringLiteral("优惠码已复制"));
}

void CouponScreen::startUseCoupon(qint64 planId, const QString& periodKey, const QString& code)
{
    // The id is looked up in the plans now loaded; if a reload has dropped the plan, the tap does
    // nothing.
    for (const Plan& plan : _plans) {
        if (plan.id == planId) {
            useCoupon(plan, periodKey, code);  // runs on its own; the loading toast covers it
            return;
        }
    }
}

QCoro::Task<> CouponScreen::load()
{
    auto apply = [this](CouponsAndPlans loaded) {
        _coupons = std::move(loaded.coupons);
        _plans = std::move(loaded.plans);
        // Dereferencing _openId is fine here only because the condition below tests it before
        // none_of calls the lambda.
        const auto isOpen = [&](const Coupon& c) { return c.id == *_openId; };
        // An open card stays open across a reload as long as its coupon is still in the new list;
        // otherwise the stale id is dropped before the rows are built.
        if (_openId && std::none_of(_coupons.begin(), _coupons.end(), isOpen))
            _openId.reset();
    };
    return loadListPage<CouponsAndPlans>(this, _loading, _error, [this] { rebuild(); }, &fetchCouponsAndPlans, apply);
}

// The arguments are taken by value because the coroutine outlives its caller: a reload during the
// wait replaces _plans, and a reference into it would dangle.
QCoro::Task<> CouponScreen::useCoupon(Plan plan, QString periodKey, QString code)
{
    QPointer<CouponScreen> self(this);
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("创建订单中..."));
    OrderWait::Hold waiting = _orderWait.hold();
    try {
        // An empty code is sent as no coupon at all rather than as an empty string.
        const ApiResult<Order> result = co_await ApiRegistry::instance().planApi().createOrder(
            plan.id, periodKey, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        // The barrier and the loading toast end as soon as the order call answers, before payOrder
        // opens the next step, and before the page is tested, so the toast also goes away when the
        // user has left.
        waiting.release();
        toasts.dismiss(loading);
        if (!result.success || !result.data) {
            if (self)
                toasts.show(result.message.value_or(QStringLiteral("创建订单失败")));
            co_return;
        }
        if (!self)
            co_return;
        const bool paid = co_await payOrder(*result.data);
        // An unpaid order ends quietly and leaves this page open. The page is tested again because
        // it may have been closed during the payment.
        if (!paid || !self)
            co_return;
        toasts.showSuccess(QStringLiteral("支付成功"));
        NavigationService::instance().pop(true);
    } catch (const std::exception&) {
        // An exception can arrive before the dismissal above, so the loading toast is dismissed
        // here too.
        toasts.dismiss(loading);
        if (self)
            toasts.show(kNetworkProblem);
    }
}

void CouponScreen::rebuild()
{
    // All rows are judged against this one moment, so a coupon can't be usable in one field and
    // expired in another.
    const QDateTime now = Clock::instance().now();
    QList<QVariantMap> available;
    QList<QVariantMap> expired;
    for (const Coupon& coupon : _coupons) {
        const bool isAvailable = coupon_rules::isAvailable(coupon, now);
        const bool isExpired = coupon_rules::isExpired(coupon, now);
        if (!isAvailable && !isExpired)
            continue;  // not started yet: in neither section
        QVariantMap row{{QStringLiteral("kind"), QStringLiteral("coupon")},
                        {QStringLiteral("couponId"), coupon.id},
                        {QStringLiteral("name"), coupon.name.value_or(QStringLiteral("优惠券"))},
                        {QStringLiteral("code"), coupon.code},
                        {QStringLiteral("valueText"), coupon_rules::valueText(coupon)},
                        {QStringLiteral("typeBadge"), coupon_rules::typeBadge(coupon)},
                        {QStringLiteral("expiryText"), coupon_rules::expiryText(coupon, now)},
                        {QStringLiteral("expired"), isExpired},
                        {QStringLiteral("expiringSoon"), coupon_rules::isExpiringSoon(coupon, now)},
                        {QStringLiteral("open"), isAvailable && _openId == coupon.id}};
        // Plan blocks are computed only for the open card; the other rows leave these three roles
        // unset.
        if (isAvailable && _openId == coupon.id) {
            QStringList chips;
            for (const QString& key : coupon.limitPeriod.value_or(QStringList()))
                chips << coupon_rules::periodLabel(key);
            const QList<Plan> plans = coupon_rules::applicablePlans(coupon, _plans);
            QVariantList blocks;
            for (const Plan& plan : plans) {
                QVariantList periods;
                for (const PlanPeriod& period : coupon_rules::applicablePeriods(coupon, plan)) {
                    // For a period of 1990 cents and 15 percent off, the price is 1692 and the
                    // saving 298, shown as "¥16.92" and "省¥2.98".
                    const qint64 price = coupon_rules::discountedPrice(coupon, period.price);
                    const qint64 saving = period.price - price;
                    periods << QVariantMap{{QStringLiteral("key"), period.key},
                                           {QStringLiteral("label"), period.label},
                                           {QStringLiteral("fullPrice"), coupon_rules::yuan(period.price)},
                                           {QStringLiteral("price"), coupon_rules::yuan(price)},
                                           {QStringLiteral("saving"), QStringLiteral("省") + coupon_rules::yuan(saving)},
                                           {QStringLiteral("hasSaving"), saving > 0}};
                }
                // A plan whose periods are all ruled out by the coupon gets no block, though it
                // still counts for plansLabel.
                if (periods.isEmpty())
                    continue;
                blocks << QVariantMap{{QStringLiteral("planId"), plan.id},
                                      {QStringLiteral("name"), plan.name},
                                      {QStringLiteral("periods"), periods}};
            }
            row.insert(QStringLiteral("periodChips"), chips);
            // The filter can only drop plans, so equal sizes mean that none was dropped.
            row.insert(QStringLiteral("plansLabel"), plans.size() == _plans.size() ? QStringLiteral("适用全部套餐")
                                                                                   : QStringLiteral("适用套餐"));
            row.insert(QStringLiteral("planBlocks"), blocks);
        }
        (isAvailable ? available : expired) << row;
    }
    // Usable coupons come first, and an empty section gets no header either.
    QList<QVariantMap> rows;
    if (!available.isEmpty())
        rows << headerRow(QStringLiteral("可用优惠券"), static_cast<int>(available.size())) << available;
    if (!expired.isEmpty())
        rows << headerRow(QStringLiteral("已过期"), static_cast<int>(expired.size())) << expired;
    // The rows are replaced before the signal, so views that react to changed() already find the
    // new list.
    _rows.setRows(std::move(rows));
    emit changed();
}

}  // namespace app
