/*
 * Runs a captcha-protected order search and the two dialogs that lead to an order's secret.
 * start() loads a captcha, and search() runs query(), which fills the rows through setOrders() or
 * stores an error and loads a new captcha. showSecret() opens the password dialog,
 * confirmPassword() closes it and starts fetchSecret(), and the result opens the secret dialog.
 * Each dialog is open exactly while its optional, _passwordFor or _secret, holds a value.
 * changed() announces page state and dialogChanged() dialog state, so a change has to emit the
 * matching one.
 */
#include "card_order_query_screen.h"

#include "card_shop_text.h"
#include "panel/faka_api.h"
#include "panel/network_exceptions.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <exception>

namespace app {

namespace {

QString errorForm(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing. A
    // FakaException shows its own message, the rest go through exceptionText().
    if (const auto* refusal = dynamic_cast<const FakaException*>(&error))
        return refusal->message();
    return exceptionText(error);
}

void copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

}  // namespace

CardOrderQueryScreen::CardOrderQueryScreen(QObject* parent)
    : QObject(parent)
    , _orderRows({"tradeNo", "commodityName", "hasCommodity", "amountText", "createTime", "paid", "statusText"})
{
}

void CardOrderQueryScreen::setCaptcha(const QString& text)
{
    // Setting the same text emits nothing, which keeps a two-way binding with the input field from
    // looping.
    if (text == _captcha)
        return;
    _captcha = text;
    emit changed();
}

QString CardOrderQueryScreen::captchaImage() const
{
    return CardShopText::imageDataUrl(_captchaImage.value_or(QByteArray()));
}

QString CardOrderQueryScreen::resultState() const
{
    // The order of the tests matters. Loading hides the previous list or error, and the error
    // comes before the row count because a failed query may leave older rows in the model.
    if (_loading)
        return QStringLiteral("loading");
    if (_error)
        return QStringLiteral("error");
    if (!_searched)
        return QStringLiteral("idle");
    if (_orderRows.count() == 0)
        return QStringLiteral("empty");
    return QStringLiteral("list");
}

void CardOrderQueryScreen::setPasswordText(const QString& text)
{
    if (text == _passwordText)
        return;
    _passwordText = text;
    emit dialogChanged();
}

void CardOrderQueryScreen::setOrders(const QList<FakaOrder>& orders)
{
    QList<QVariantMap> rows;
    for (const FakaOrder& order : orders) {
        // hasCommodity tells an order without a commodity from one whose commodity has an empty
        // name; both show an empty commodityName.
        rows.append({{QStringLiteral("tradeNo"), order.tradeNo},
                     {QStringLiteral("commodityName"), order.commodity ? order.commodity->name : QString()},
                     {QStringLiteral("hasCommodity"), order.commodity.has_value()},
                     {QStringLiteral("amountText"), fakaPriceText(order.amount)},
                     {QStringLiteral("createTime"), order.createTime.value_or(QString())},
                     {QStringLiteral("paid"), order.isPaid()},
                     {QStringLiteral("statusText"), order.isPaid() ? QStringLiteral("已支付") : QStringLiteral("待支付")}});
    }
    _orderRows.setRows(std::move(rows));
}

void CardOrderQueryScreen::start()
{
    loadCaptcha();  // runs on its own; it checks that the page still exists after the wait
}

void CardOrderQueryScreen::refreshCaptcha()
{
    // Taps during a running load are dropped, so they do not stack up requests.
    if (!_captchaLoading)
        loadCaptcha();  // as start()
}

QCoro::Task<> CardOrderQueryScreen::loadCaptcha()
{
    QPointer<CardOrderQueryScreen> self(this);
    _captchaLoading = true;
    // The typed text belonged to the old image, so it is cleared as soon as a new one is
    // requested.
    _captcha.clear();
    emit changed();
    std::optional<QByteArray> image = co_await FakaApi::instance().getCaptcha(QStringLiteral("query"));
    if (!self)
        co_return;
    // An empty result is stored too, so a failed load removes the old image instead of leaving one
    // that no longer fits.
    _captchaImage = std::move(image);
    _captchaLoading = false;
    emit changed();
}

void CardOrderQueryScreen::search()
{
    query();  // runs on its own; a newer query replaces its result
}

QCoro::Task<> CardOrderQueryScreen::query()
{
    // Both input checks come before the ticket is raised, so a refused search leaves a running
    // query and the shown result untouched.
    const QString email = UserProvider::instance().email();
    if (email.isEmpty()) {
        ToastService::instance().show(QStringLiteral("请先登录"));
        co_return;
    }
    const QString captcha = _captcha.trimmed();
    if (captcha.isEmpty()) {
        ToastService::instance().show(QStringLiteral("请输入验证码"));
        co_return;
    }
    QPointer<CardOrderQueryScreen> self(this);
    // Marks this query as the newest. If query 1 is waiting when query 2 starts, _ticket is 2;
    // query 1 then finds 1 != 2 and leaves without touching the rows or _loading, which query 2
    // will settle.
    const quint64 ticket = ++_ticket;
    _loading = true;
    _error.reset();
    _searched = true;
    emit changed();
    try {
        const QList<FakaOrder> orders = co_await FakaApi::instance().queryOrders(email, captcha);
        if (!self || ticket != _ticket)
            co_return;
        // The rows go in before the signal, because resultState() reads their count to choose
        // between "empty" and "list".
        setOrders(orders);
        _loading = false;
        emit changed();
    } catch (const std::exception& error) {
        // A late failure of an older query must not replace the state of the newer one or renew
        // the captcha.
        if (!self || ticket != _ticket)
            co_return;
        _error = errorForm(error);
        _loading = false;
        emit changed();
        loadCaptcha();  // runs on its own: the used captcha is gone
    }
}

void CardOrderQueryScreen::showSecret(const QString& tradeNo)
{
    // Storing the trade number opens the dialog; the entry is cleared so a password typed for
    // another order is not carried over.
    _passwordFor = tradeNo;
    _passwordText.clear();
    emit dialogChanged();
}

void CardOrderQueryScreen::confirmPassword()
{
    // A second confirmation finds no trade number and does nothing, so one opened dialog starts at
    // most one fetch.
    if (!_passwordFor)
        return;
    // The number and the password are copied out first, since the resets below destroy the
    // originals.
    const QString tradeNo = *_passwordFor;
    // An empty entry is sent as no password at all. Spaces are kept, unlike in the captcha, which
    // is trimmed.
    const std::optional<QString> password
        = _passwordText.isEmpty() ? std::nullopt : std::optional<QString>(_passwordText);
    _passwordFor.reset();
    _passwordText.clear();
    emit dialogChanged();
    fetchSecret(tradeNo, password);  // runs on its own
}

void CardOrderQueryScreen::cancelPassword()
{
    _passwordFor.reset();
    _passwordText.clear();
    emit dialogChanged();
}

QCoro::Task<> CardOrderQueryScreen::fetchSecret(QString tradeNo, std::optional<QString> password)
{
    // The password dialog is already closed by now, so a failure is shown as a toast and another
    // try starts from showSecret().
    QPointer<CardOrderQueryScreen> self(this);
    try {
        const QString secret = co_await FakaApi::instance().getSecret(tradeNo, password);
        if (!self)
            co_return;
        // Holding a value is what opens the secret dialog, even if the secret is an empty string.
        _secret = secret;
        emit dialogChanged();
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        ToastService::instance().show(errorForm(error));
    }
}

void CardOrderQueryScreen::copyTradeNo(const QString& tradeNo)
{
    copyToClipboard(tradeNo);
    ToastService::instance().show(QStringLiteral("订单号已复制"));
}

void CardOrderQueryScreen::copySecret()
{
    // Without a fetched secret neither the clipboard nor the toast is touched.
    if (!_secret)
        return;
    copyToClipboard(*_secret);
    ToastService::instance().show(QStringLiteral("已复制"));
}

void CardOrderQueryScreen::closeSecret()
{
    // Closes the dialog and drops the page's copy of the secret; text already copied stays in the
    // clipboard.
    _secret.reset();
    emit dialogChanged();
}

void CardOrderQueryScreen::back()
{
    NavigationService::instance().pop();
}

}  // namespace app
