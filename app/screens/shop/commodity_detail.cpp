/*
 * Holds the state behind a commodity's page and carries a purchase from form to result. start()
 * launches the commodity load and the captcha request side by side, each a coroutine that checks
 * after a wait whether the page still exists. buy() leads to _submitOrder(), which validates the
 * form, sends the order and ends in the payment dialog, the secret dialog or a toast. State is
 * announced in three groups: changed() for the commodity, formChanged() for the inputs and
 * dialogChanged() for the dialogs. At most one of the two dialogs is open at a time.
 */
#include "commodity_detail.h"

#include "card_shop_text.h"
#include "log/log.h"
#include "panel/faka_api.h"
#include "panel/network_exceptions.h"
#include "payment_request.h"
#include "platform/url_launcher.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"
#include "ui/rich_text_limit.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace app {

namespace {

void dlog(const QString& message)
{
    logLine(u"CommodityDetail", message);
}

void copyToClipboard(const QString& text)
{
    // QGuiApplication may have no clipboard to give, in which case nothing is copied.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

}  // namespace

CommodityDetail::CommodityDetail(QObject* parent)
    : QObject(parent)
    , _payRows({"payId", "name", "selected"})
{
}

void CommodityDetail::setCommodityId(qint64 id)
{
    // Storing the id starts no request; load() reads _commodityId when it runs, so the id has to
    // be set before start().
    if (id == _commodityId)
        return;
    _commodityId = id;
    emit changed();
}

QString CommodityDetail::name() const
{
    return _commodity ? _commodity->name : QString();
}

QString CommodityDetail::priceText() const
{
    return fakaPriceText(_commodity ? _commodity->price : 0);
}

QString CommodityDetail::stockText() const
{
    // available() is also false while no commodity is loaded, which is why _commodity can be
    // dereferenced below.
    if (!available())
        return QStringLiteral("缺货");
    return QStringLiteral("库存 ") + QString::number(_commodity->stock);
}

bool CommodityDetail::available() const
{
    return _commodity && _commodity->isAvailable();
}

QString CommodityDetail::description() const
{
    if (!_commodity || !_commodity->description)
        return {};
    // A description too long, too deep or too costly to lay out as one rich text shows as plain text, cut.
    const QString& description = *_commodity->description;
    // The limit is measured on the shop's original text, before inertDescription() takes any tags
    // out.
    if (!RichTextLimit::fitsOneView(description))
        return RichTextLimit::richOrPlainHtml(description);
    return CardShopText::inertDescription(description);
}

bool CommodityDetail::passwordRequired() const
{
    return _commodity && _commodity->passwordRequired;
}

void CommodityDetail::setPassword(const QString& text)
{
    if (text == _password)
        return;
    _password = text;
    emit formChanged();
}

void CommodityDetail::setCaptcha(const QString& text)
{
    if (text == _captcha)
        return;
    _captcha = text;
    // Blank input keeps the error on display: typing only spaces does not clear it, since
    // _submitOrder() trims the captcha and would refuse it again.
    if (!text.trimmed().isEmpty())
        _captchaError.clear();
    emit formChanged();
}

QString CommodityDetail::captchaImage() const
{
    return CardShopText::imageDataUrl(_captchaImage.value_or(QByteArray()));
}

QString CommodityDetail::totalText() const
{
    // A price of 12.5 and a quantity of 3 pass 37.5 on for formatting; before the commodity has
    // loaded the total is that of 0.
    return fakaPriceText((_commodity ? _commodity->price : 0) * _quantity);
}

QString CommodityDetail::buyText() const
{
    return _submitting ? QStringLiteral("提交中...") : QStringLiteral("立即购买");
}

bool CommodityDetail::canBuy() const
{
    // Reads _submitting as well as the stock, so a running order blocks a second one.
    return !_submitting && available();
}

QString CommodityDetail::orderAmountText() const
{
    return QStringLiteral("金额: ") + fakaPriceText(_orderDialog ? _orderDialog->amount : 0);
}

QString CommodityDetail::paymentUrl(const QString& url)
{
    return FakaApi::resolve(url);
}

void CommodityDetail::setPayMethods(const QList<FakaPayMethod>& methods)
{
    // Rebuilds the list, the selection and the rows together. Methods 1, 4 and 5 leave 4 and 5,
    // with 4 preselected; a reload therefore also replaces an earlier choice by the user.
    _methods.clear();
    for (const FakaPayMethod& method : methods) {
        if (method.id != 1)  // the shop's own balance, which this client cannot use
            _methods.append(method);
    }
    // With no usable method the selection is empty, and _submitOrder() then stops with a toast.
    _selectedPayId = _methods.isEmpty() ? std::nullopt : std::optional<qint64>(_methods.first().id);
    QList<QVariantMap> rows;
    for (const FakaPayMethod& method : _methods)
        rows.append({{QStringLiteral("payId"), method.id},
                     {QStringLiteral("name"), method.name},
                     {QStringLiteral("selected"), method.id == _selectedPayId}});
    _payRows.setRows(std::move(rows));
}

void CommodityDetail::start()
{
    // The call returns at the first real wait, so the contact and the captcha do not depend on the
    // commodity reply.
    load();  // runs on its own; it checks that the page still exists after every wait
    const QString email = UserProvider::instance().email();
    if (!email.isEmpty())
        _contact = email;
    loadCaptcha();  // runs beside the load
}

void CommodityDetail::retry()
{
    load();  // as start()
}

void CommodityDetail::refreshCaptcha()
{
    // A tap while a captcha is on its way is ignored, so taps cannot start overlapping requests.
    if (!_captchaLoading)
        loadCaptcha();  // runs on its own
}

QCoro::Task<> CommodityDetail::load()
{
    QPointer<CommodityDetail> self(this);
    _loading = true;
    _error.reset();
    emit changed();
    try {
        FakaCommodityDetail detail = co_await FakaApi::instance().getCommodityDetail(_commodityId);
        if (!self)
            co_return;
        const QList<FakaPayMethod> methods = co_await FakaApi::instance().getPayMethods();
        if (!self)
            co_return;
        // Stored only after both replies are in: if either request throws, the earlier commodity
        // and payment methods stay as they were.
        _commodity = std::move(detail);
        setPayMethods(methods);
    } catch (const std::exception& error) {
        // Logging comes before the check of self because it touches no member; the details go to
        // the log while the page shows a fixed text.
        dlog(QStringLiteral("加载失败: ") + exceptionText(error));
        if (!self)
            co_return;
        _error = QStringLiteral("加载商品信息失败，请稍后重试");
    }
    _loading = false;
    emit changed();
    // The total and the buy button hang on formChanged() but are computed from the commodity, so
    // they need this second signal to refresh.
    emit formChanged();
}

QCoro::Task<> CommodityDetail::loadCaptcha()
{
    QPointer<CommodityDetail> self(this);
    _captchaLoading = true;
    // The typed text belonged to the previous picture, so it goes as soon as a new one is
    // requested.
    _captcha.clear();
    emit formChanged();
    std::optional<QByteArray> image = co_await FakaApi::instance().getCaptcha(QStringLiteral("trade"));
    if (!self)
        co_return;
    // An empty result replaces the old picture too, and captchaImage() then gives "".
    _captchaImage = std::move(image);
    _captchaLoading = false;
    emit formChanged();
}

void CommodityDetail::increase()
{
    ++_quantity;
    emit formChanged();
}

void CommodityDetail::decrease()
{
    // The quantity never drops below 1, in line with canDecrease().
    if (_quantity <= 1)
        return;
    --_quantity;
    emit formChanged();
}

void CommodityDetail::selectPayMethod(qint64 id)
{
    bool known = false;
    for (const FakaPayMethod& method : _methods)
        known = known || method.id == id;
    // Ignoring unknown ids keeps _selectedPayId to one of _methods, so a filtered-out method
    // cannot be chosen this way.
    if (!known)
        return;
    _selectedPayId = id;
    for (int i = 0; i < _payRows.count(); ++i)
        _payRows.setValue(i, "selected", _payRows.value(i, "payId").toLongLong() == id);
    emit formChanged();
}

void CommodityDetail::buy()
{
    if (canBuy())
        _submitOrder();  // runs on its own; the button is disabled meanwhile
}

QCoro::Task<> CommodityDetail::_submitOrder()
{
    QPointer<CommodityDetail> self(this);
    dlog(QStringLiteral("开始下单"));
    const QString captcha = _captcha.trimmed();
    // Both form checks run before _submitting is set, so their early returns leave the button
    // usable.
    if (captcha.isEmpty()) {
        _captchaError = QStringLiteral("请输入验证码");
        emit formChanged();
        dlog(QStringLiteral("表单校验: 验证码为空"));
        emit scrollToEndRequested();
        ToastService::instance().show(QStringLiteral("请输入验证码"));
        co_return;
    }
    if (!_selectedPayId) {
        ToastService::instance().show(QStringLiteral("请选择支付方式"));
        co_return;
    }
    // Set before the first wait, so a second tap during the request finds canBuy() false.
    _submitting = true;
    emit formChanged();
    // An empty field is sent as no password at all, not as an empty string.
    const std::optional<QString> password = _password.isEmpty() ? std::nullopt : std::optional<QString>(_password);
    // The contact and the password are masked; the log shows only whether a password was given.
    dlog(QStringLiteral("commodity=%1, num=%2, pay=%3, contact=[REDACTED], password=%4")
             .arg(_commodityId)
             .arg(_quantity)
             .arg(*_selectedPayId)
             .arg(password ? QStringLiteral("[REDACTED]") : QStringLiteral("none")));
    try {
        const FakaTradeResult result = co_await FakaApi::instance().createOrder(
            captcha, _commodityId, _contact.trimmed(), _quantity, password, *_selectedPayId);
        if (!self)
            co_return;
        dlog(QStringLiteral("tradeNo=%1, amount=%2, needPay=%3")
                 .arg(result.tradeNo, QString::number(result.amount, 'f', 2),
                      result.needsPayment() ? QStringLiteral("true") : QStringLiteral("false")));
        if (result.needsPayment()) {
            const QUrl url(paymentUrl(*result.url), QUrl::StrictMode);
            // The address may carry a payment token: only its length goes to the log.
            dlog(QStringLiteral("支付地址 (长度 %1)").arg(url.toString().size()));
            // When no browser took it, the order dialog says so and offers the link to copy.
            const bool opened = UrlLauncher::open(url);
            if (!opened)
                dlog(QStringLiteral("⚠️ 支付地址无法打开"));
            // Has to come before the failure is recorded, because showOrderCreatedDialog() resets
            // _paymentOpenFailed and the link.
            showOrderCreatedDialog(result);
            if (!opened) {
                _paymentOpenFailed = true;
                // Only a web address is offered to copy.
                _unopenedPaymentLink = UrlLauncher::isOpenable(url) ? url.toString() : QString();
                // A second signal, since the one from showOrderCreatedDialog() went out before
                // these two fields were set.
                emit dialogChanged();
            }
        } else if (result.secret) {
            // Without a payment step the secret is shown directly; a result that has neither is
            // only logged.
            showSecretDialog(*result.secret);
        } else {
            dlog(QStringLiteral("⚠️ 订单返回异常: needPay=false 但 secret=null"));
        }
    } catch (const std::exception& error) {
        dlog(QStringLiteral("❌ 下单失败: ") + exceptionText(error));
        if (!self)
            co_return;
        ToastService::instance().show(QStringLiteral("下单失败，请稍后重试"));
    }
    // Reached after success and failure alike, so the form can be used again; the returns above it
    // happen only when the page is gone.
    _submitting = false;
    emit formChanged();
    dlog(QStringLiteral("下单结束"));
}

void CommodityDetail::showOrderCreatedDialog(const FakaTradeResult& result)
{
    // Opening one dialog closes the other and clears the payment failure of an earlier order.
    _secretDialog.reset();
    _orderDialog = result;
    _paymentOpenFailed = false;
    _unopenedPaymentLink.clear();
    emit dialogChanged();
}

void CommodityDetail::showSecretDialog(const QString& secret)
{
    _orderDialog.reset();
    _paymentOpenFailed = false;
    _unopenedPaymentLink.clear();
    _secretDialog = secret;
    emit dialogChanged();
}

void CommodityDetail::copyTradeNo()
{
    if (!_orderDialog)
        return;
    copyToClipboard(_orderDialog->tradeNo);
    ToastService::instance().show(QStringLiteral("订单号已复制"));
}

void CommodityDetail::copySecret()
{
    if (!_secretDialog)
        return;
    copyToClipboard(*_secretDialog);
    ToastService::instance().show(QStringLiteral("已复制"));
}

QString CommodityDetail::shownPaymentLink() const
{
    // The app:: prefix is needed: the member of the same name hides the free function inside the
    // class.
    return app::shownPaymentLink(_unopenedPaymentLink);
}

void CommodityDetail::copyPaymentLink()
{
    // Passes on the stored link itself, not the text shortened by shownPaymentLink().
    if (_orderDialog && !_unopenedPaymentLink.isEmpty())
        app::copyPaymentLink(_unopenedPaymentLink);
}

void CommodityDetail::closeDialogs()
{
    // Clears only the dialog state; quantity, password and payment method stay for another
    // purchase.
    _orderDialog.reset();
    _paymentOpenFailed = false;
    _unopenedPaymentLink.clear();
    _secretDialog.reset();
    emit dialogChanged();
}

void CommodityDetail::back()
{
    NavigationService::instance().pop();
}

}  // namespace app
