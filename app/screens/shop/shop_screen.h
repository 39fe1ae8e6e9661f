#pragma once

#include "config/reset_traffic_rule.h"
#include "panel/plan.h"
#include "panel/sspanel_shop_models.h"
#include "screens/shop/order_wait.h"
#include "screens/shop/purchase_sheet.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

struct User;

// The shop tab of the main frame: the plans the panel sells as cards (periodic and one-time plans in
// two tabs), a traffic-reset card when the user's traffic is nearly used up, the purchase sheet, the
// two purchase roads (a V2Board-style order paid on the payment page; an SSPanel Metron purchase by
// balance or on the panel's payment page) and the dialogs that end a purchase.
class ShopScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShopScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // The header's card-shop chip "账号商城" is shown while the configuration enables the card shop.
    Q_PROPERTY(bool cardShopEnabled READ cardShopEnabled CONSTANT)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(int selectedPlanType READ selectedPlanType WRITE selectPlanType NOTIFY changed)
    Q_PROPERTY(bool showTabs READ showTabs NOTIFY changed)
    // [{id, name, trafficText, priceText}] in the order shown.
    Q_PROPERTY(QVariantList planCards READ planCards NOTIFY changed)
    Q_PROPERTY(bool resetCardVisible READ resetTrafficCardVisible NOTIFY changed)
    Q_PROPERTY(QString resetCardLine READ resetCardLine NOTIFY changed)
    Q_PROPERTY(QString resetCardPrice READ resetCardPrice NOTIFY changed)
    // The main frame (its switchTab(int) leads home after a purchase); none outside the frame.
    Q_PROPERTY(QObject* frame READ frame WRITE setFrame NOTIFY changed)
    // Active while the panel makes an order: the view lays its barrier over the window.
    Q_PROPERTY(OrderWait* orderWait READ orderWait CONSTANT)

public:
    static bool cardShopEnabled();
    explicit ShopScreen(QObject* parent = nullptr);
    ~ShopScreen() override;

    // The view calls it once it is shown: the plans load.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    QCoro::Task<> loadPlans();

    Q_INVOKABLE void selectPlanType(int index);
    Q_INVOKABLE void tapPlan(qint64 planId);
    Q_INVOKABLE void tapResetCard();
    // The main frame's jumps, after it has shown the shop tab.
    Q_INVOKABLE void showPlanById(qint64 planId);
    Q_INVOKABLE void showResetTrafficDetail();
    void showPlanDetail(const Plan& plan);
    // The same for a Plan in a QVariant (the main frame's jump); anything else does nothing.
    Q_INVOKABLE void showPlanDetailOf(const QVariant& plan);
    void showResetTrafficSheet(const Plan& plan);

    // The purchase roads, the sheet's two callbacks.
    QCoro::Task<> purchasePlan(Plan plan, QString period, std::optional<QString> couponCode);
    QCoro::Task<> purchaseSSPanel(Plan plan, QString period, bool isTrafficPackage, QString method,
                                  std::optional<QString> coupon);
    void openPaymentUrl(const QString& url);

    QCoro::Task<> showPurchaseSuccessDialog(QString planName);
    QCoro::Task<> showActivatedDialog(QString title, QString planName);

    // --- rules, open for tests ---
    static bool isPeriodic(const Plan& plan);
    static bool isOnetime(const Plan& plan);
    // "¥10 起", "¥10.50 起", "¥10" for a one-time plan, "免费" without a price above 0.
    static QString priceText(const Plan& plan);
    // "¥" and yuan without decimals when whole, else with two.
    static QString chipMoney(qint64 cents);
    static Plan fromSSPanelPlan(const SSPanelPlan& plan);
    static qint64 minTraffic(const SSPanelPlan& plan);
    static bool hasUniformTraffic(const SSPanelPlan& plan);
    // Plans whose name holds a keyword first, the loaded order kept within both groups.
    static QList<Plan> sorted(QList<Plan> plans, const QStringList& keywords);
    QString trafficText(const Plan& plan) const;
    bool resetTrafficOptionVisible(const Plan& plan) const;

    bool isLoading() const { return _isLoading; }
    bool loadFailed() const { return _loadFailed; }
    bool showEmpty() const { return !_isLoading && (_loadFailed || _plans.isEmpty()); }
    int selectedPlanType() const { return _selectedPlanType; }
    bool showTabs() const;
    const QList<Plan>& plans() const { return _plans; }
    QList<Plan> shownPlans() const;
    QVariantList planCards() const;
    bool resetTrafficCardVisible() const;
    QString resetCardLine() const;
    QString resetCardPrice() const;
    QObject* frame() const { return _frame; }
    OrderWait* orderWait() { return &_orderWait; }
    void setFrame(QObject* frame);
    // The sheet on screen, none while it is closed.
    PurchaseSheet* sheet() const { return _sheet; }
    int sheetDialogId() const { return _sheetDialogId; }
    const QHash<qint64, SSPanelPlan>& ssPanelPlans() const { return _sspanelPlans; }

signals:
    void changed();

private:
    QCoro::Task<> openSheet(Plan plan, bool resetMode, bool showResetOption);
    void closeSheet();
    std::optional<Plan> currentPlan() const;

    QList<Plan> _plans;
    bool _isLoading = true;
    bool _loadFailed = false;
    int _selectedPlanType = 0;
    QHash<qint64, SSPanelPlan> _sspanelPlans;
    bool _started = false;
    bool _disposed = false;
    QPointer<QObject> _frame;
    QPointer<PurchaseSheet> _sheet;
    int _sheetDialogId = 0;
    QMetaObject::Connection _userListener;
    OrderWait _orderWait;
};

}  // namespace app
