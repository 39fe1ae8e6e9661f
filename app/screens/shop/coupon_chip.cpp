/*
 * Decides whether the shop shows a coupon entry and whether it carries a mark for available
 * coupons. startCheck() fetches the list, counts the coupons that coupon_rules accepts and stores
 * the outcome in _hasNewCoupons, which open() clears again.
 */
#include "coupon_chip.h"

#include "config/app_config_service.h"
#include "coupon_rules.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "platform/clock.h"
#include "ui/navigation_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

void slog(const QString& message)
{
    logLine(u"ShopScreen", message);
}

}  // namespace

CouponChip::CouponChip(QObject* parent)
    : QObject(parent)
{
}

bool CouponChip::isVisible() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::couponFetch);
}

void CouponChip::startCheck()
{
    checkCoupons();  // runs on its own; it checks that the chip still exists after the wait
}

QCoro::Task<> CouponChip::checkCoupons()
{
    // Checked here as well as in isVisible(), so a disabled feature sends no request.
    if (!AppConfigService::isFeatureEnabled(PanelFeature::couponFetch)) {
        slog(QStringLiteral("优惠券列表功能未启用"));
        co_return;
    }
    QPointer<CouponChip> self(this);
    try {
        slog(QStringLiteral("正在检查优惠券..."));
        const ApiResult<QList<Coupon>> result = co_await ApiRegistry::instance().planApi().fetchCoupons();
        // A reply counts only with both the success flag and data; otherwise the mark keeps its
        // earlier value.
        if (!result.success || !result.data) {
            slog(QStringLiteral("获取优惠券失败: ") + result.message.value_or(QString()));
            co_return;
        }
        // Read once, so all coupons are judged against the same instant.
        const QDateTime now = Clock::instance().now();
        const auto valid = std::count_if(result.data->begin(), result.data->end(),
                                         [&](const Coupon& c) { return coupon_rules::isAvailable(c, now); });
        slog(QStringLiteral("获取到 %1 张有效优惠券").arg(valid));
        // Members are first touched below this check; the lines above use only locals and the log.
        if (!self)
            co_return;
        // Set both ways: three coupons of which none is available turn the mark off.
        _hasNewCoupons = valid > 0;
        emit changed();
        slog(QStringLiteral("_hasNewCoupons = ") + (_hasNewCoupons ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& error) {
        slog(QStringLiteral("检查优惠券异常: ") + QString::fromUtf8(error.what()));
    }
}

void CouponChip::open()
{
    // The mark goes before the page opens, and a later check can set it again.
    if (_hasNewCoupons) {
        _hasNewCoupons = false;
        emit changed();
    }
    NavigationService::instance().pushNamed(QStringLiteral("/coupons"));
}

}  // namespace app
