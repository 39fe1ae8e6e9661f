#pragma once

#include "panel/sspanel_metron_base_api.h"
#include "panel/sspanel_shop_models.h"

namespace app {

struct SSPanelShopClass;

// The shop side of an SSPanel Metron panel: shop items, the plan list of the shop screen, buying
// (balance, payment page, traffic package), coupons and the three record tables.
class SSPanelMetronShopApi : public SSPanelMetronBaseApi {
public:
    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelResult<QList<SSPanelShopItem>>> getShops();
    // Always a success: the configured shop classes, else plans derived from the shop items.
    QCoro::Task<SSPanelResult<QList<SSPanelPlan>>> getPlans();
    QCoro::Task<SSPanelResult<SSPanelPaymentResult>> purchaseWithPayment(QString type, qint64 shopId, double price,
                                                                         std::optional<QString> coupon = std::nullopt);
    QCoro::Task<SSPanelResult<SSPanelBuyResult>> buy(qint64 shopId, std::optional<QString> coupon = std::nullopt);
    QCoro::Task<SSPanelResult<SSPanelBuyResult>> buyTrafficPackage(qint64 shopId);
    QCoro::Task<SSPanelResult<SSPanelCouponResult>> checkCoupon(QString coupon, qint64 shopId);
    QCoro::Task<SSPanelResult<QList<SSPanelPayRecord>>> getPayRecords();
    QCoro::Task<SSPanelResult<QList<SSPanelChargeCode>>> getChargeLogs();
    QCoro::Task<SSPanelResult<QList<SSPanelBoughtRecord>>> getBoughtRecords();

    // The plan list from configured classes or, without them, from shop items.
    static QList<SSPanelPlan> plansFromConfig(const QList<SSPanelShopClass>& classes);
    static QList<SSPanelPlan> plansFromShops(const QList<SSPanelShopItem>& items);
    // The period key of a shop item by its days: 0 or less one-time, up to 31 month, 93 quarter,
    // 186 half-year, above that year.
    static QString periodForDays(qint64 days);
    // A group's plan name: the first item's name without one period suffix.
    static QString planNameFrom(const QString& itemName);

private:
    template <typename Row>
    QCoro::Task<SSPanelResult<QList<Row>>> getTable(QString table, QString rowsLog, QString errorLog,
                                                   QString failureText);
};

}  // namespace app
