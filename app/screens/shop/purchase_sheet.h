#pragma once

#include "config/sspanel_config.h"
#include "panel/coupon.h"
#include "panel/plan.h"
#include "panel/sspanel_shop_models.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace app {

// The bottom sheet in which the user buys one plan: the period (or a traffic reset), a coupon checked
// with the panel and, on an SSPanel Metron panel, the payment method; the buy button hands the choice
// to the shop through one of its two callbacks. The sheet never closes itself; the shop closes it.
class PurchaseSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isDark READ isDark CONSTANT)
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY changed)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)
    // What the description block shows (PlanDescription::viewOf).
    Q_PROPERTY(QVariantMap description READ description CONSTANT)
    // [{key, label, priceText, selected}]
    Q_PROPERTY(QVariantList periodTiles READ periodTiles NOTIFY changed)
    Q_PROPERTY(QString selectedPeriod READ selectedPeriodText NOTIFY changed)
    Q_PROPERTY(QString selectedPeriodLabel READ selectedPeriodLabel NOTIFY changed)
    Q_PROPERTY(bool couponEnabled READ couponEnabled CONSTANT)
    Q_PROPERTY(QString couponInput READ couponInput WRITE setCouponInput NOTIFY changed)
    Q_PROPERTY(bool couponApplied READ couponApplied NOTIFY changed)
    Q_PROPERTY(bool isVerifyingCoupon READ isVerifyingCoupon NOTIFY changed)
    Q_PROPERTY(QString couponError READ couponErrorText NOTIFY changed)
    Q_PROPERTY(QString couponText READ couponText NOTIFY changed)
    // With a coupon applied and a period selected: the price before and after the discount.
    Q_PROPERTY(QString originalPriceText READ originalPriceText NOTIFY changed)
    Q_PROPERTY(QString discountedPriceText READ discountedPriceText NOTIFY changed)
    Q_PROPERTY(QString balanceNote READ balanceNoteText NOTIFY changed)
    Q_PROPERTY(bool showPaymentMethods READ isSSPanelRoad CONSTANT)
    // [{type, name, glyph, selected}]
    Q_PROPERTY(QVariantList paymentTiles READ paymentTiles NOTIFY changed)
    Q_PROPERTY(bool buyEnabled READ buyEnabled NOTIFY changed)
    Q_PROPERTY(QString buyLabel READ buyLabel NOTIFY changed)
    // The V2Board label with a discount: "立即购买 " + struck price + " → " + discounted price.
    Q_PROPERTY(bool buyShowsDiscount READ buyShowsDiscount NOTIFY changed)

public:
    using Purchase = std::function<void(QString period, std::optional<QString> couponCode)>;
    using SSPanelPurchase = std::function<void(QString period, bool isTrafficPackage, QString method,
                                               std::optional<QString> coupon)>;

    struct Inputs {
        Plan plan;
        bool isDark = false;
        bool isSSPanel = false;
        std::optional<SSPanelPlan> ssPanelPlan;
        bool resetMode = false;
        bool showResetOption = false;
        Purchase onPurchase;
        SSPanelPurchase onSSPanelPurchase;  // empty on V2Board-style panels
    };

    explicit PurchaseSheet(Inputs inputs, QObject* parent = nullptr);
    ~PurchaseSheet() override;

    // The period keys, in the order of the tiles (the reset last).
    static const QStringList& periodKeys();
    static QString periodLabel(const QString& key);
    static std::optional<qint64> priceForPeriod(const Plan& plan, const QString& key);
    static QString ssPanelCycleOf(const QString& key);
    // "¥" and the yuan value with exactly two decimals.
    static QString money(qint64 cents);
    static qint64 discountedPrice(qint64 price, const std::optional<CouponCheckResult>& coupon);
    static QString couponText(const std::optional<CouponCheckResult>& coupon);
    static QString paymentIconKey(const QString& type, const std::optional<QString>& icon);
    static int paymentIcon(const QString& key);

    Q_INVOKABLE void selectPeriod(const QString& key);
    Q_INVOKABLE void selectPaymentMethod(const QString& type);
    void setCouponInput(const QString& text);
    // "验证": runs on its own.
    Q_INVOKABLE void verify();
    QCoro::Task<> verifyCoupon();
    Q_INVOKABLE void removeCoupon();
    Q_INVOKABLE void buy();
    // The sheet has been closed: a check that ends later changes nothing.
    void close();

    const Inputs& inputs() const { return _in; }
    QString title() const { return _in.plan.name; }
    bool isDark() const { return _in.isDark; }
    QString trafficText() const;
    bool hasDescription() const { return _in.plan.content && !_in.plan.content->isEmpty(); }
    QVariantMap description() const;
    QVariantList periodTiles() const;
    const std::optional<QString>& selectedPeriod() const { return _selectedPeriod; }
    QString selectedPeriodText() const { return _selectedPeriod.value_or(QString()); }
    QString selectedPeriodLabel() const;
    const std::optional<QString>& selectedPaymentMethod() const { return _selectedPaymentMethod; }
    bool couponEnabled() const { return _couponEnabled; }
    QString couponInput() const { return _couponInput; }
    bool couponApplied() const { return _appliedCoupon.has_value(); }
    const std::optional<CouponCheckResult>& appliedCoupon() const { return _appliedCoupon; }
    bool isVerifyingCoupon() const { return _isVerifyingCoupon; }
    const std::optional<QString>& couponError() const { return _couponError; }
    QString couponErrorText() const { return _couponError.value_or(QString()); }
    QString couponText() const { return couponText(_appliedCoupon); }
    QString originalPriceText() const;
    QString discountedPriceText() const;
    std::optional<QString> balanceNote() const;
    QString balanceNoteText() const { return balanceNote().value_or(QString()); }
    bool isSSPanelRoad() const { return _in.isSSPanel && static_cast<bool>(_in.onSSPanelPurchase); }
    // The SSPanel payment methods: [{type, name, icon key}] with "balance" first while there is one.
    QList<SSPanelPaymentMethod> paymentMethodList() const;
    QVariantList paymentTiles() const;
    bool buyEnabled() const;
    QString buyLabel() const;
    bool buyShowsDiscount() const;

signals:
    void changed();

private:
    void chooseDefaults();
    std::optional<qint64> selectedPrice() const;

    Inputs _in;
    bool _couponEnabled = false;
    bool _closed = false;
    std::optional<QString> _selectedPeriod;
    std::optional<QString> _selectedPaymentMethod;
    QString _couponInput;
    bool _isVerifyingCoupon = false;
    std::optional<CouponCheckResult> _appliedCoupon;
    std::optional<QString> _couponError;
    QMetaObject::Connection _userListener;
};

}  // namespace app
