#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

// The coupon chip "优惠券" of the shop header: shown while the panel lists coupons, with a red dot
// while at least one valid coupon exists. The shop checks once when it comes up; a tap clears the
// dot and opens the coupon page without waiting for it.
class CouponChip : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CouponChipModel)
    Q_PROPERTY(bool visible READ isVisible CONSTANT)
    Q_PROPERTY(bool hasNewCoupons READ hasNewCoupons NOTIFY changed)

public:
    explicit CouponChip(QObject* parent = nullptr);

    bool isVisible() const;
    bool hasNewCoupons() const { return _hasNewCoupons; }

    // Sets the dot from the panel's coupon list; a failure leaves it as it was.
    QCoro::Task<> checkCoupons();
    Q_INVOKABLE void startCheck();
    Q_INVOKABLE void open();

signals:
    void changed();

private:
    bool _hasNewCoupons = false;
};

}  // namespace app
