/*
 * Lets the user choose a recharge amount, preset or typed, and takes it through order creation and
 * payment. currentAmount() reads one of the two sources depending on _custom, and the validity,
 * the button text and recharge() build on it. recharge() holds _processing for the whole run and
 * hands over to one of two flows by panel type: one waits for the payment result, the other opens
 * a payment link in the browser. Each flow can outlive the page, so members and navigation are
 * used after a wait only while the page still exists.
 */
#include "recharge_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/sspanel_metron_shop_api.h"
#include "payment_request.h"
#include "platform/url_launcher.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

void rlog(const QString& message)
{
    logLine(u"RechargeScreen", message);
}

}  // namespace

RechargeScreen::RechargeScreen(QObject* parent)
    : QObject(parent)
{
    // The balance comes from the user provider, so its change signal is passed on as the page's
    // own.
    connect(&UserProvider::instance(), &UserProvider::changed, this, &RechargeScreen::changed);
}

QString RechargeScreen::balanceText() const
{
    const std::optional<User>& user = UserProvider::instance().user();
    const qint64 cents = user ? user->balance.value_or(0) : 0;
    // The balance is held in cents: 1250 is shown as "¥12.50".
    return QStringLiteral("¥") + QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
}

QVariantList RechargeScreen::amounts() const
{
    QVariantList list;
    for (const qint64 amount : AppConfigService::depositAmounts())
        list << amount;
    return list;
}

void RechargeScreen::setCustomText(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{0,%1}$").arg(kMaxDigits));
    // Text with other characters or too many digits is not stored, yet changed is still emitted
    // below, so the field can return to the last accepted text.
    const bool accepted = digits.match(text).hasMatch();
    if (accepted && text == _customText && _custom)
        return;
    if (accepted)
        _customText = text;
    _custom = true;
    // A typed amount and a preset exclude each other; selectAmount() does the reverse and empties
    // the text.
    _selected.reset();
    emit changed();
}

std::optional<qint64> RechargeScreen::currentAmount() const
{
    // Amounts are whole yuan. Typed "007" gives 7, while empty text or a number that does not fit
    // gives no amount.
    if (!_custom)
        return _selected;
    const QString text = _customText.trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (text.isEmpty() || !ok)
        return std::nullopt;
    return value;
}

bool RechargeScreen::amountValid() const
{
    const std::optional<qint64> amount = currentAmount();
    // A typed "0" parses but is refused here, so the button keeps asking for an amount.
    return amount && *amount >= 1;
}

QString RechargeScreen::buttonText() const
{
    if (!amountValid())
        return QStringLiteral("请选择金额");
    return QStringLiteral("充值 ¥") + QString::number(*currentAmount());
}

void RechargeScreen::selectAmount(int amount)
{
    _selected = amount;
    _custom = false;
    _customText.clear();
    emit changed();
}

void RechargeScreen::focusCustom()
{
    // Returning early keeps text already typed when the field gets the focus again.
    if (_custom)
        return;
    _custom = true;
    _selected.reset();
    emit changed();
}

void RechargeScreen::startRecharge()
{
    if (_processing)
        return;
    recharge();  // runs on its own; it checks that the page still exists after each wait
}

QCoro::Task<> RechargeScreen::recharge()
{
    // Read once before any wait, so choosing another amount later does not alter the order under
    // way.
    const std::optional<qint64> amount = currentAmount();
    if (!amount || *amount <= 0) {
        ToastService::instance().show(QStringLiteral("请选择或输入充值金额"));
        co_return;
    }
    if (_processing)
        co_return;
    QPointer<RechargeScreen> self(this);
    _processing = true;
    emit changed();
    try {
        if (AppConfigService::instance().panelType() == PanelType::sspanelMetron)
            co_await rechargeSSPanel(*amount);
        else
            co_await rechargeV2Board(*amount);
    } catch (const std::exception& error) {
        rlog(QStringLiteral("充值失败: ") + QString::fromUtf8(error.what()));
        // The failure is logged even if the page is gone; the toast appears only while it exists.
        if (self)
            ToastService::instance().show(kNetworkProblem);
    }
    if (!self)
        co_return;
    // Both flows report ordinary failures with a toast and return, so success, refusal and
    // exception all arrive here and the button is released again.
    _processing = false;
    emit changed();
}

QCoro::Task<> RechargeScreen::rechargeV2Board(qint64 amount)
{
    QPointer<RechargeScreen> self(this);
    // The order is created in cents, so 50 yuan is sent as 5000. The SSPanel flow passes the same
    // amount in yuan, as 50.0.
    const ApiResult<Order> result = co_await ApiRegistry::instance().planApi().createDepositOrder(amount * 100);
    if (!self)
        co_return;
    if (!result.success || !result.data) {
        ToastService::instance().show(result.message.value_or(QStringLiteral("创建订单失败")));
        co_return;
    }
    const bool paid = co_await payOrder(*result.data);
    // An unpaid order leaves the page open, without a success message or a refresh of the user.
    if (!paid || !self)
        co_return;
    ToastService::instance().showSuccess(QStringLiteral("充值成功"));
    UserProvider::instance().fetchUserInfo();  // runs on its own: the page does not wait for the refresh
    NavigationService::instance().pop(true);
}

QCoro::Task<> RechargeScreen::rechargeSSPanel(qint64 amount)
{
    QPointer<RechargeScreen> self(this);
    SSPanelMetronShopApi api;
    // The payment method is fixed here; this page offers no choice of it.
    const SSPanelResult<SSPanelPaymentResult> result = co_await api.purchaseWithPayment(
        QStringLiteral("pay_alipay"), 0, static_cast<double>(amount));
    if (!self)
        co_return;
    if (!result.success || !result.data) {
        ToastService::instance().show(result.message.value_or(QStringLiteral("创建充值订单失败")));
        co_return;
    }
    // A missing link and an empty one are treated alike.
    const QString link = result.data->url.value_or(QString());
    if (link.isEmpty()) {
        ToastService::instance().show(QStringLiteral("获取支付链接失败"));
        co_return;
    }
    const QUrl url(link, QUrl::StrictMode);
    // Caught in recharge(), which logs it, shows the general network message and clears
    // _processing.
    if (!url.isValid())
        throw std::runtime_error("payment link does not parse");
    // Only an absolute http or https address goes to the browser; the address itself is not logged.
    if (!UrlLauncher::isOpenable(url)) {
        rlog(QStringLiteral("支付链接无法打开 (长度 %1)").arg(link.size()));
        ToastService::instance().show(QStringLiteral("无法打开支付链接"));
        co_return;
    }
    // Only whether a browser took the address is known; what it makes of it is not awaited.
    if (!UrlLauncher::open(url)) {
        rlog(QStringLiteral("浏览器未能打开支付链接 (长度 %1)").arg(link.size()));
        if (!self)
            co_return;
        // The recharge order exists: the page stays, and the link is offered to copy so that it can
        // still be paid.
        co_await showPaymentLinkDialog(link);
        co_return;
    }
    if (!self)
        co_return;
    ToastService::instance().show(QStringLiteral("请在浏览器中完成支付"));
    UserProvider::instance().fetchUserInfo();  // runs on its own
    // Unlike the other flow, no true is passed, since it is not known here whether the payment was
    // made.
    NavigationService::instance().pop();
}

}  // namespace app
