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

// One card-shop commodity, "商品详情" (route "/faka/detail", property commodityId): the commodity,
// the purchase form (query password when the shop asks for one, captcha, quantity, payment method)
// and the buy button. The signed-in user's e-mail goes with the order as its contact. An order that
// needs payment opens the shop's payment page in the browser (only an http or https address) and
// shows the order number; one that needs none shows its card secret at once.
class CommodityDetail : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CommodityDetailModel)
    Q_PROPERTY(qint64 commodityId READ commodityId WRITE setCommodityId NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasCommodity READ hasCommodity NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString priceText READ priceText NOTIFY changed)
    Q_PROPERTY(QString stockText READ stockText NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    // Rich text without links, images or scripts; "" for none.
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool passwordRequired READ passwordRequired NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(QString captcha READ captcha WRITE setCaptcha NOTIFY formChanged)
    Q_PROPERTY(QString captchaError READ captchaError NOTIFY formChanged)
    Q_PROPERTY(bool captchaLoading READ captchaLoading NOTIFY formChanged)
    Q_PROPERTY(QString captchaImage READ captchaImage NOTIFY formChanged)
    Q_PROPERTY(int quantity READ quantity NOTIFY formChanged)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY formChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY formChanged)
    // Roles: payId, name, selected.
    Q_PROPERTY(RowListModel* payMethods READ payMethods CONSTANT)
    Q_PROPERTY(bool submitting READ submitting NOTIFY formChanged)
    Q_PROPERTY(QString buyText READ buyText NOTIFY formChanged)
    Q_PROPERTY(bool canBuy READ canBuy NOTIFY formChanged)
    // Dialog "订单已创建".
    Q_PROPERTY(bool orderDialogOpen READ orderDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString orderTradeNo READ orderTradeNo NOTIFY dialogChanged)
    Q_PROPERTY(QString orderAmountText READ orderAmountText NOTIFY dialogChanged)
    // No browser could open the payment page: the dialog says so and offers its link to copy (the
    // link, bounded for showing; "" when it is no web address).
    Q_PROPERTY(bool paymentOpenFailed READ paymentOpenFailed NOTIFY dialogChanged)
    Q_PROPERTY(QString unopenedPaymentLink READ shownPaymentLink NOTIFY dialogChanged)
    // Dialog "购买成功".
    Q_PROPERTY(bool secretDialogOpen READ secretDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString secret READ secret NOTIFY dialogChanged)

public:
    explicit CommodityDetail(QObject* parent = nullptr);

    qint64 commodityId() const { return _commodityId; }
    void setCommodityId(qint64 id);
    bool loading() const { return _loading; }
    QString errorText() const { return _error.value_or(QString()); }
    bool hasCommodity() const { return _commodity.has_value(); }
    const std::optional<FakaCommodityDetail>& commodity() const { return _commodity; }
    QString name() const;
    QString priceText() const;
    QString stockText() const;
    bool available() const;
    QString description() const;
    bool passwordRequired() const;
    QString password() const { return _password; }
    void setPassword(const QString& text);
    QString captcha() const { return _captcha; }
    void setCaptcha(const QString& text);
    QString captchaError() const { return _captchaError; }
    bool captchaLoading() const { return _captchaLoading; }
    QString captchaImage() const;
    bool hasCaptchaImage() const { return _captchaImage.has_value(); }
    int quantity() const { return _quantity; }
    bool canDecrease() const { return _quantity > 1; }
    QString totalText() const;
    RowListModel* payMethods() { return &_payRows; }
    std::optional<qint64> selectedPayId() const { return _selectedPayId; }
    bool submitting() const { return _submitting; }
    QString buyText() const;
    bool canBuy() const;
    QString contact() const { return _contact; }

    bool orderDialogOpen() const { return _orderDialog.has_value(); }
    QString orderTradeNo() const { return _orderDialog ? _orderDialog->tradeNo : QString(); }
    QString orderAmountText() const;
    bool paymentOpenFailed() const { return _orderDialog && _paymentOpenFailed; }
    QString unopenedPaymentLink() const { return _unopenedPaymentLink; }
    QString shownPaymentLink() const;
    bool secretDialogOpen() const { return _secretDialog.has_value(); }
    QString secret() const { return _secretDialog.value_or(QString()); }

    // After the first frame: the commodity, the contact and a captcha, side by side.
    Q_INVOKABLE void start();
    // "重试".
    Q_INVOKABLE void retry();
    // A tap on the captcha box.
    Q_INVOKABLE void refreshCaptcha();
    Q_INVOKABLE void increase();
    Q_INVOKABLE void decrease();
    Q_INVOKABLE void selectPayMethod(qint64 id);
    // "立即购买".
    Q_INVOKABLE void buy();
    Q_INVOKABLE void copyTradeNo();
    Q_INVOKABLE void copySecret();
    // "复制支付链接" in the order dialog when the browser could not be opened.
    Q_INVOKABLE void copyPaymentLink();
    Q_INVOKABLE void closeDialogs();
    Q_INVOKABLE void back();

    QCoro::Task<> load();
    QCoro::Task<> loadCaptcha();
    QCoro::Task<> _submitOrder();
    void showOrderCreatedDialog(const FakaTradeResult& result);
    void showSecretDialog(const QString& secret);

    // The address of a payment page: as given when it begins with "http", else below the shop.
    static QString paymentUrl(const QString& url);

signals:
    void changed();
    void formChanged();
    void dialogChanged();
    // The captcha is missing: the view brings the end of the page into view.
    void scrollToEndRequested();

private:
    void setPayMethods(const QList<FakaPayMethod>& methods);

    qint64 _commodityId = 0;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<FakaCommodityDetail> _commodity;
    QList<FakaPayMethod> _methods;
    std::optional<qint64> _selectedPayId;
    QString _contact;
    QString _password;
    QString _captcha;
    QString _captchaError;
    bool _captchaLoading = false;
    std::optional<QByteArray> _captchaImage;
    int _quantity = 1;
    bool _submitting = false;
    std::optional<FakaTradeResult> _orderDialog;
    bool _paymentOpenFailed = false;
    QString _unopenedPaymentLink;
    std::optional<QString> _secretDialog;
    RowListModel _payRows;
};

}  // namespace app
