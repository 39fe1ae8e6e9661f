#pragma once

#include "panel/coupon.h"
#include "panel/plan.h"
#include "screens/shop/order_wait.h"
#include "ui/row_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The page "优惠券": the user's coupons split into usable and expired ones; an open usable coupon
// lists the plans and periods it applies to with the price after the discount, and a tap on a period
// buys it with the coupon in one step (order, then the payment page). The page closes with true once
// such an order is paid.
class CouponScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CouponScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // The list (with its sections) is shown; otherwise, when not loading, the empty card.
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(bool showEmptyCard READ showEmptyCard NOTIFY changed)
    Q_PROPERTY(int availableCount READ availableCount NOTIFY changed)
    Q_PROPERTY(int expiredCount READ expiredCount NOTIFY changed)
    // Rows: kind ("header" or "coupon"), title and count (headers), couponId, name, code, valueText,
    // typeBadge, expiryText, expired, expiringSoon, open, periodChips, plansLabel, planBlocks
    // ([{planId, name, periods: [{key, label, fullPrice, price, saving, hasSaving}]}]).
    Q_PROPERTY(RowListModel* rows READ rows CONSTANT)
    // Active while the panel makes an order: the view lays its barrier over the window.
    Q_PROPERTY(OrderWait* orderWait READ orderWait CONSTANT)

public:
    explicit CouponScreen(QObject* parent = nullptr);

    bool isLoading() const { return _loading; }
    bool hasError() const { return _error; }
    bool showList() const { return !_loading && !_error && !_coupons.isEmpty(); }
    bool showEmptyCard() const { return !_loading && (_error || _coupons.isEmpty()); }
    int availableCount() const;
    int expiredCount() const;
    RowListModel* rows() { return &_rows; }
    OrderWait* orderWait() { return &_orderWait; }
    std::optional<qint64> openCouponId() const { return _openId; }

    // Runs once when the page comes up (the view calls it).
    Q_INVOKABLE void start();
    // The header's refresh button, pull-to-refresh and "点击重试".
    Q_INVOKABLE void reload();
    // A tap on a usable card: opens its details, or closes them when they are open.
    Q_INVOKABLE void toggleCoupon(qint64 couponId);
    Q_INVOKABLE void copyCode(const QString& code);
    // A period button of an open coupon.
    Q_INVOKABLE void startUseCoupon(qint64 planId, const QString& periodKey, const QString& code);

    QCoro::Task<> load();
    QCoro::Task<> useCoupon(Plan plan, QString periodKey, QString code);

signals:
    void changed();

private:
    void rebuild();

    QList<Coupon> _coupons;
    QList<Plan> _plans;
    bool _loading = true;
    bool _error = false;
    bool _started = false;
    std::optional<qint64> _openId;
    RowListModel _rows;
    OrderWait _orderWait;
};

}  // namespace app
