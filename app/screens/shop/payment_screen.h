#pragma once

#include "panel/order.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace app {

// The page that pays one unpaid V2Board-style order ("/payment"): it loads the order's detail and the
// panel's payment methods, shows the amounts, starts the checkout and either sees the order settled
// from the balance or opens the panel's payment page in the browser and polls the order every 3 s
// behind a waiting dialog. When the order is completed it refreshes the account until the user's plan
// is the ordered one (at most 10 rounds), clears the cached subscription, posts the "purchased" event
// and closes itself with true. The header's back button closes it with false.
class PaymentScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PaymentScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isPaying READ isPaying NOTIFY changed)
    Q_PROPERTY(QString tradeNo READ tradeNo NOTIFY changed)
    // [{id, name, selected}]
    Q_PROPERTY(QVariantList methods READ methodRows NOTIFY changed)
    Q_PROPERTY(bool isZeroPay READ isZeroPay NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(bool showDeductions READ showDeductions NOTIFY changed)
    Q_PROPERTY(QString planPriceText READ planPriceText NOTIFY changed)
    // "" when the row is not shown.
    Q_PROPERTY(QString balanceDeductionText READ balanceDeductionText NOTIFY changed)
    Q_PROPERTY(QString surplusDeductionText READ surplusDeductionText NOTIFY changed)
    Q_PROPERTY(QString refundNote READ refundNote NOTIFY changed)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY changed)
    Q_PROPERTY(QString balanceTileText READ balanceTileText NOTIFY changed)
    Q_PROPERTY(QString payButtonLabel READ payButtonLabel NOTIFY changed)
    Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY changed)
    Q_PROPERTY(bool payHighlighted READ payHighlighted NOTIFY changed)

public:
    // The named route of the page; its QML view takes the order as the property "order".
    static QString route() { return QStringLiteral("/payment"); }

    // Pushes the payment page for this order and waits until it is closed: true only when the order
    // was completed (the account refreshed and "purchased" posted); false from the back button or any
    // other way out. Callers act on true only.
    static QCoro::Task<bool> open(Order order);

    explicit PaymentScreen(QObject* parent = nullptr);
    ~PaymentScreen() override;

    // The view hands over its "order" property when it is built (an Order in a QVariant, or a map
    // with the panel's keys "trade_no", "plan_id", "total_amount", "status", "created_at"); loading
    // starts at once. Without a trade number nothing starts.
    Q_INVOKABLE void start(const QVariant& order);
    void start(Order order);
    // The page goes: the poll stops and nothing later touches it.
    Q_INVOKABLE void dispose();

    Q_INVOKABLE void selectMethod(qint64 id);
    // The pay button; runs on its own.
    Q_INVOKABLE void payNow();
    // The header's back button: closes the page with false.
    Q_INVOKABLE void back();
    // The waiting dialog's two buttons: "取消" stops the poll and closes it; "我已支付" asks the panel
    // once more (runs on its own).
    Q_INVOKABLE void cancelWaiting();
    Q_INVOKABLE void confirmPaidNow();

    QCoro::Task<> loadAll();
    QCoro::Task<> loadOrderDetail();
    QCoro::Task<> loadPaymentMethods();
    QCoro::Task<> pay();
    QCoro::Task<> openPaymentPage(QString url);
    void startPolling();
    QCoro::Task<> pollOrderStatus();
    QCoro::Task<> confirmPaid();
    QCoro::Task<> completePayment();
    void showError(const QString& text);

    bool isLoading() const { return _isLoading; }
    bool isPaying() const { return _isPaying; }
    QString tradeNo() const { return _order.tradeNo; }
    const QList<PaymentMethod>& paymentMethods() const { return _paymentMethods; }
    const std::optional<PaymentMethod>& selectedMethod() const { return _selectedMethod; }
    const std::optional<OrderDetail>& orderDetail() const { return _orderDetail; }
    bool isPolling() const;
    // A status request of the poll is on its way.
    bool isPollInFlight() const { return _pollInFlight; }
    bool isCompleted() const { return _completing; }
    // The waiting dialog's id while it is open, else 0.
    int waitingDialogId() const { return _waitingDialogId; }

    QVariantList methodRows() const;
    bool isZeroPay() const;
    QString amountText() const;
    bool showDeductions() const;
    QString planPriceText() const;
    QString balanceDeductionText() const;
    QString surplusDeductionText() const;
    QString refundNote() const;
    QString sectionTitle() const;
    QString balanceTileText() const;
    QString payButtonLabel() const;
    bool payEnabled() const;
    bool payHighlighted() const;

signals:
    void changed();

private:
    std::optional<qint64> amount() const;
    // The plan that the account shows once the order is paid: the detail's, else the given order's.
    std::optional<qint64> targetPlanId() const;
    QCoro::Task<> showWaitingDialog();
    void closeWaitingDialog();
    void stopPolling();
    void finish(const QVariant& result);

    Order _order;
    bool _started = false;
    bool _disposed = false;
    bool _isLoading = true;
    bool _isPaying = false;
    QList<PaymentMethod> _paymentMethods;
    std::optional<PaymentMethod> _selectedMethod;
    std::optional<OrderDetail> _orderDetail;
    std::unique_ptr<ClockTimer> _pollTimer;
    bool _pollInFlight = false;
    bool _completing = false;
    bool _closed = false;
    int _waitingDialogId = 0;
    // Counts the navigation depth at which this page was shown, so that it closes only itself.
    int _depth = 0;
};

}  // namespace app

Q_DECLARE_METATYPE(app::Order)
