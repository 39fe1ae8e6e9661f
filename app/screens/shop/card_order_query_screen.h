#pragma once

#include "panel/faka_models.h"
#include "ui/row_list_model.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The card shop's order query "订单查询" (route "/faka/query"): the signed-in user's orders, found by
// the user's e-mail and a captcha, and the card secret of a paid one. Before a secret is fetched the
// page asks for the query password (an empty entry fetches without one), since an order does not
// tell whether its buyer set one. When queries overlap only the newest one stores its result.
class CardOrderQueryScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardOrderQueryScreenModel)
    Q_PROPERTY(QString captcha READ captcha WRITE setCaptcha NOTIFY changed)
    Q_PROPERTY(bool captchaLoading READ captchaLoading NOTIFY changed)
    Q_PROPERTY(QString captchaImage READ captchaImage NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // What the result area shows: "loading", "error", "idle", "empty" or "list".
    Q_PROPERTY(QString resultState READ resultState NOTIFY changed)
    // Roles: tradeNo, commodityName, hasCommodity, amountText, createTime, paid, statusText.
    Q_PROPERTY(RowListModel* orders READ orders CONSTANT)
    // Dialog "输入密码".
    Q_PROPERTY(bool passwordDialogOpen READ passwordDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY dialogChanged)
    // Dialog "卡密信息".
    Q_PROPERTY(bool secretDialogOpen READ secretDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString secret READ secret NOTIFY dialogChanged)

public:
    explicit CardOrderQueryScreen(QObject* parent = nullptr);

    QString captcha() const { return _captcha; }
    void setCaptcha(const QString& text);
    bool captchaLoading() const { return _captchaLoading; }
    QString captchaImage() const;
    const std::optional<QByteArray>& captchaBytes() const { return _captchaImage; }
    bool loading() const { return _loading; }
    QString errorText() const { return _error.value_or(QString()); }
    QString resultState() const;
    RowListModel* orders() { return &_orderRows; }
    bool passwordDialogOpen() const { return _passwordFor.has_value(); }
    QString passwordText() const { return _passwordText; }
    void setPasswordText(const QString& text);
    bool secretDialogOpen() const { return _secret.has_value(); }
    QString secret() const { return _secret.value_or(QString()); }

    // After the first frame: the first captcha.
    Q_INVOKABLE void start();
    // A tap on the captcha box.
    Q_INVOKABLE void refreshCaptcha();
    // "查询" and Enter in the captcha field.
    Q_INVOKABLE void search();
    // "查看卡密" of an order: asks for the query password first.
    Q_INVOKABLE void showSecret(const QString& tradeNo);
    // "确定" in the password dialog (fetches the secret) and "取消".
    Q_INVOKABLE void confirmPassword();
    Q_INVOKABLE void cancelPassword();
    Q_INVOKABLE void copyTradeNo(const QString& tradeNo);
    Q_INVOKABLE void copySecret();
    Q_INVOKABLE void closeSecret();
    Q_INVOKABLE void back();

    QCoro::Task<> loadCaptcha();
    QCoro::Task<> query();
    QCoro::Task<> fetchSecret(QString tradeNo, std::optional<QString> password);

signals:
    void changed();
    void dialogChanged();

private:
    void setOrders(const QList<FakaOrder>& orders);

    QString _captcha;
    bool _captchaLoading = false;
    std::optional<QByteArray> _captchaImage;
    bool _loading = false;
    std::optional<QString> _error;
    bool _searched = false;
    quint64 _ticket = 0;  // the newest query
    RowListModel _orderRows;
    std::optional<QString> _passwordFor;  // trade number of the open password dialog
    QString _passwordText;
    std::optional<QString> _secret;
};

}  // namespace app
