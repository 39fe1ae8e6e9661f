#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The page "余额充值": the balance, the configured amounts as chips, a custom whole-yuan amount and
// the recharge button. A V2Board-style panel gets a deposit order paid on the payment page (the page
// then closes with true); an SSPanel Metron panel gives a payment page that opens in the browser (the
// page then closes without a result).
class RechargeScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RechargeScreenModel)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    // The configured amounts, whole yuan, in the configured order.
    Q_PROPERTY(QVariantList amounts READ amounts CONSTANT)
    // The selected chip's amount, -1 for none (also while the amount comes from the field).
    Q_PROPERTY(int selectedAmount READ selectedAmountValue NOTIFY changed)
    Q_PROPERTY(bool customMode READ customMode NOTIFY changed)
    Q_PROPERTY(QString customText READ customText WRITE setCustomText NOTIFY changed)
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
    Q_PROPERTY(bool amountValid READ amountValid NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)

public:
    // Most digits the custom amount takes.
    static constexpr int kMaxDigits = 6;

    explicit RechargeScreen(QObject* parent = nullptr);

    QString balanceText() const;
    QVariantList amounts() const;
    std::optional<qint64> selectedAmount() const { return _selected; }
    int selectedAmountValue() const { return _selected && !_custom ? static_cast<int>(*_selected) : -1; }
    bool customMode() const { return _custom; }
    QString customText() const { return _customText; }
    // Digits only, at most six; anything else is refused and the field keeps its text.
    void setCustomText(const QString& text);
    bool processing() const { return _processing; }
    std::optional<qint64> currentAmount() const;
    bool amountValid() const;
    QString buttonText() const;

    Q_INVOKABLE void selectAmount(int amount);
    // The field took the focus: the amount comes from it now.
    Q_INVOKABLE void focusCustom();
    // The recharge button.
    Q_INVOKABLE void startRecharge();

    QCoro::Task<> recharge();
    QCoro::Task<> rechargeV2Board(qint64 amount);
    QCoro::Task<> rechargeSSPanel(qint64 amount);

signals:
    void changed();

private:
    std::optional<qint64> _selected;
    bool _custom = false;
    QString _customText;
    bool _processing = false;
};

}  // namespace app
