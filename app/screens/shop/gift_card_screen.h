#pragma once

#include "panel/gift_card_result.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace app {

class UserProvider;

// Redeems a gift card code for the signed-in user on the panel's endpoint for its type and, when it
// worked, reloads the user before answering. Never throws for a refusal: that is an unsuccessful result.
QCoro::Task<GiftCardResult> redeemGiftCardCode(UserProvider& users, QString code);

// The page "礼品卡": a code field, the redeem button and the help card for the panel type. A
// redemption that worked is shown in the result dialog; its "确定" closes the page with true.
class GiftCardScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GiftCardScreenModel)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QStringList helpLines READ helpLines CONSTANT)

public:
    explicit GiftCardScreen(QObject* parent = nullptr);

    QString code() const { return _code; }
    void setCode(const QString& code);
    bool busy() const { return _busy; }
    QString subtitle() const;
    QStringList helpLines() const;

    // The redeem button.
    Q_INVOKABLE void startRedeem();
    QCoro::Task<> redeem();
    // The result dialog; completes when it is closed.
    QCoro::Task<> showResultDialog(QString message);

signals:
    void changed();

private:
    QString _code;
    bool _busy = false;
};

}  // namespace app
