#include "screens/shop/payment_screen.h"

#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "panel/plan_api.h"
#include "platform/url_launcher.h"
#include "proxy/subscription_service.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/refresh_event_bus.h"
#include "ui/toast_service.h"

#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <exception>

namespace app {

namespace {

constexpr std::chrono::milliseconds kPollInterval{3000};
constexpr std::chrono::milliseconds kRefreshPause{1000};
constexpr int kRefreshRounds = 10;
constexpr qint64 kCompleted = 3;

void log(const QString& message)
{
    logLine(u"PaymentScreen", message);
}

QString yuan(qint64 cents)
{
    const qint64 whole = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

QString optionalText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

bool present(const std::optional<qint64>& value)
{
    return value && *value != 0;
}

PlanApi& plans()
{
    return ApiRegistry::instance().planApi();
}

// The account side of a paid order: refreshes the user until the plan is the ordered one (at most 10
// rounds), clears the cached subscription, posts "purchased" and takes the loading toast away. It needs
// no page, so it runs to its end when the page goes meanwhile.
QCoro::Task<> settlePaidOrder(std::optional<qint64> target)
{
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("正在更新账户信息..."));
    try {
        log(QStringLiteral("目标套餐 ID: %1").arg(optionalText(target)));
        // A recharge (plan 0) changes no plan: one refresh brings the new balance, nothing to wait for.
        const bool deposit = target && *target == 0;
        for (int attempt = 1; attempt <= kRefreshRounds; ++attempt) {
            co_await AuthService::instance().getUserInfo(true);
            co_await UserProvider::instance().fetchUserInfo();
            const std::optional<User>& user = UserProvider::instance().user();
            const std::optional<qint64> current = user ? user->planId : std::nullopt;
            log(QStringLiteral("当前套餐 ID: %1 (尝试 %2/%3)").arg(optionalText(current)).arg(attempt).arg(kRefreshRounds));
            if (deposit || current == target)
                break;
            co_await Clock::instance().sleep(kRefreshPause);
            if (attempt == kRefreshRounds)
                log(QStringLiteral("套餐变更确认超时，但订单已支付成功"));
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("刷新用户信息失败: %1").arg(QString::fromUtf8(error.what())));
    }
    // Paid is paid: the subscription is read again and the pages hear of it even when the account
    // could not be refreshed.
    SubscriptionService::instance().clearCache();
    RefreshEventBus::instance().fire(RefreshEvent{SubscriptionEventType::purchased});
    log(QStringLiteral("支付成功，已刷新用户和订阅信息，已发送刷新事件"));
    toasts.dismiss(loading);
    toasts.showSuccess(QStringLiteral("支付成功"));
}

}  // namespace

QCoro::Task<bool> PaymentScreen::open(Order order)
{
    PageRoute page{route(), {{QStringLiteral("order"), QVariant::fromValue(std::move(order))}}, PageRoute::Standard};
    const QVariant result = co_await NavigationService::instance().push(std::move(page));
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

PaymentScreen::PaymentScreen(QObject* parent)
    : QObject(parent)
{
}

PaymentScreen::~PaymentScreen()
{
    _disposed = true;
    stopPolling();
    closeWaitingDialog();
}

void PaymentScreen::start(const QVariant& order)
{
    if (order.metaType() == QMetaType::fromType<Order>()) {
        start(order.value<Order>());
        return;
    }
    // The order may also come as a map with the panel's keys ("trade_no", "plan_id", ...).
    const QVariantMap map = order.toMap();
    const QString tradeNo = map.value(QStringLiteral("trade_no")).toString();
    if (tradeNo.isEmpty())
        return;
    Order given;
    given.tradeNo = tradeNo;
    const auto integer = [&map](const char* key) -> std::optional<qint64> {
        const QVariant value = map.value(QString::fromLatin1(key));
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return value.isValid() && !value.isNull() && ok ? std::optional<qint64>(number) : std::nullopt;
    };
    given.planId = integer("plan_id");
    given.totalAmount = integer("total_amount");
    given.status = integer("status").value_or(0);
    given.createdAt = integer("created_at");
    start(std::move(given));
}

void PaymentScreen::start(Order order)
{
    if (_started)
        return;
    _started = true;
    _order = std::move(order);
    _depth = NavigationService::instance().depth();
    emit changed();
    loadAll();  // runs on its own; the page shows its progress
}

void PaymentScreen::dispose()
{
    _disposed = true;
    stopPolling();
    closeWaitingDialog();
}

// --- loading ---

QCoro::Task<> PaymentScreen::loadAll()
{
    // Both requests start at once; the page waits for both.
    QCoro::Task<> detail = loadOrderDetail();
    QCoro::Task<> methods = loadPaymentMethods();
    co_await std::move(detail);
    co_await std::move(methods);
}

QCoro::Task<> PaymentScreen::loadOrderDetail()
{
    QPointer<PaymentScreen> self(this);
    try {
        const ApiResult<OrderDetail> result = co_await plans().getOrderDetail(_order.tradeNo);
        if (!self || _disposed)
            co_return;
        if (!result.success || !result.data)
            co_return;
        const OrderDetail& detail = *result.data;
        log(QStringLiteral("OrderDetail loaded:\n  - totalAmount: %1\n  - balanceAmount: %2\n  - surplusAmount: %3\n"
                           "  - refundAmount: %4\n  - hasDeductions: %5")
                .arg(optionalText(detail.totalAmount), optionalText(detail.balanceAmount),
                     optionalText(detail.surplusAmount), optionalText(detail.refundAmount),
                     detail.hasDeductions() ? QStringLiteral("true") : QStringLiteral("false")));
        _orderDetail = detail;
        emit changed();
    } catch (const std::exception& error) {
        log(QStringLiteral("Load order detail failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> PaymentScreen::loadPaymentMethods()
{
    QPointer<PaymentScreen> self(this);
    try {
        const ApiResult<QList<PaymentMethod>> result = co_await plans().getPaymentMethods();
        if (!self || _disposed)
            co_return;
        if (!result.success || !result.data || result.data->isEmpty()) {
            showError(QStringLiteral("暂无可用支付方式"));
            co_return;
        }
        _paymentMethods = *result.data;
        _selectedMethod = _paymentMethods.first();
        _isLoading = false;
        emit changed();
    } catch (const std::exception&) {
        if (self && !_disposed)
            showError(QStringLiteral("您的网络似乎有点问题，请稍后重试"));
    }
}

void PaymentScreen::showError(const QString& text)
{
    _isLoading = false;
    _isPaying = false;
    emit changed();
    if (!_disposed)
        ToastService::instance().show(text);
}

// --- paying ---

void PaymentScreen::selectMethod(qint64 id)
{
    for (const PaymentMethod& method : _paymentMethods) {
        if (method.id == id) {
            _selectedMethod = method;
            emit changed();
            return;
        }
    }
}

void PaymentScreen::payNow()
{
    pay();  // runs on its own; the button shows its progress
}

QCoro::Task<> PaymentScreen::pay()
{
    QPointer<PaymentScreen> self(this);
    if (!_selectedMethod || _isPaying || _completing || _disposed)
        co_return;
    _isPaying = true;
    emit changed();
    // What the order is for, as known now: a balance payment settles the account with it even when the
    // page is gone by the time the panel answers.
    const std::optional<qint64> knownTarget = targetPlanId();
    try {
        const ApiResult<CheckoutResult> result = co_await plans().checkout(_order.tradeNo, _selectedMethod->id);
        if (result.success && result.data && result.data->isPaidByBalance() && (!self || _disposed)) {
            // The page went while the checkout ran, and the balance paid the order: the account side
            // runs to its end without the page.
            log(QStringLiteral("余额支付完成"));
            settlePaidOrder(knownTarget);  // runs on its own
            co_return;
        }
        if (!self)
            co_return;
        if (_disposed) {
            // The page went while the checkout ran: nothing more to show.
        } else if (!result.success || !result.data) {
            showError(result.message.value_or(QStringLiteral("发起支付失败")));
        } else if (result.data->isPaidByBalance()) {
            log(QStringLiteral("余额支付完成"));
            completePayment();  // runs on its own
        } else if (result.data->isRedirect() && result.data->data) {
            co_await openPaymentPage(*result.data->data);
            if (!self)
                co_return;
        } else {
            showError(QStringLiteral("不支持的支付类型"));
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        if (!_disposed)
            showError(QStringLiteral("您的网络似乎有点问题，请稍后重试"));
    }
    if (!_disposed && _isPaying) {
        _isPaying = false;
        emit changed();
    }
}

QCoro::Task<> PaymentScreen::openPaymentPage(QString url)
{
    // Only an absolute http or https address goes to the browser; the address itself is not logged,
    // it may carry the panel's payment token.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    const bool openable = address.isValid() && !address.isRelative() && !address.host().isEmpty()
                          && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    log(QStringLiteral("打开支付页面 (长度 %1)").arg(url.size()));
    if (!openable || !UrlLauncher::open(address)) {
        showError(QStringLiteral("无法打开支付页面"));
        co_return;
    }
    startPolling();
    if (!_disposed)
        showWaitingDialog();  // not awaited: the dialog stays while the poll runs
}

void PaymentScreen::startPolling()
{
    stopPolling();
    _pollTimer = Clock::instance().createTimer(this);
    connect(_pollTimer.get(), &ClockTimer::timeout, this, [this] {
        // One status request at a time: a slow reply is not overtaken by the next tick.
        if (!_pollInFlight)
            pollOrderStatus();  // runs on its own
    });
    _pollTimer->start(kPollInterval, false);
}

void PaymentScreen::stopPolling()
{
    if (_pollTimer) {
        _pollTimer->stop();
        _pollTimer.reset();
    }
}

bool PaymentScreen::isPolling() const
{
    return _pollTimer && _pollTimer->isActive();
}

QCoro::Task<> PaymentScreen::pollOrderStatus()
{
    QPointer<PaymentScreen> self(this);
    _pollInFlight = true;
    try {
        const ApiResult<OrderDetail> result = co_await plans().getOrderDetail(_order.tradeNo);
        if (!self)
            co_return;
        _pollInFlight = false;
        if (_disposed || _completing || !isPolling())
            co_return;
        if (result.success && result.data && result.data->status == kCompleted) {
            closeWaitingDialog();
            completePayment();  // runs on its own
        }
    } catch (const std::exception&) {
        if (self)
            _pollInFlight = false;  // the next tick asks again
    }
}

QCoro::Task<> PaymentScreen::showWaitingDialog()
{
    QPointer<PaymentScreen> self(this);
    closeWaitingDialog();
    DialogRequest request;
    request.title = QStringLiteral("等待支付");
    request.dismissible = false;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/PaymentWaitingDialog.qml"));
    request.properties = {{QStringLiteral("model"), QVariant::fromValue<QObject*>(this)}};
    DialogService& dialogs = DialogService::instance();
    int id = 0;
    const QMetaObject::Connection opened = connect(&dialogs, &DialogService::opened, this, [&id](int given) {
        if (id == 0)
            id = given;
    });
    QCoro::Task<QVariant> answer = dialogs.open(std::move(request));
    disconnect(opened);
    _waitingDialogId = id;
    emit changed();
    const QVariant given = co_await std::move(answer);
    if (!self)
        co_return;
    if (_waitingDialogId == id)
        _waitingDialogId = 0;
    if (given.toString() == QLatin1String("cancel")) {
        // The user gave up waiting: the poll ends, the page stays for another checkout.
        stopPolling();
    }
    emit changed();
}

void PaymentScreen::cancelWaiting()
{
    if (_waitingDialogId != 0)
        DialogService::instance().answer(_waitingDialogId, QStringLiteral("cancel"));
}

void PaymentScreen::confirmPaidNow()
{
    confirmPaid();  // runs on its own
}

void PaymentScreen::closeWaitingDialog()
{
    const int id = std::exchange(_waitingDialogId, 0);
    if (id != 0)
        DialogService::instance().answer(id, QStringLiteral("closed"));
}

QCoro::Task<> PaymentScreen::confirmPaid()
{
    QPointer<PaymentScreen> self(this);
    const int dialog = _waitingDialogId;
    try {
        const ApiResult<OrderDetail> result = co_await plans().getOrderDetail(_order.tradeNo);
        if (!self || _disposed || _completing)
            co_return;
        if (result.success && result.data && result.data->status == kCompleted) {
            closeWaitingDialog();
            completePayment();  // runs on its own
            co_return;
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
    }
    if (!_disposed && dialog != 0 && _waitingDialogId == dialog)
        ToastService::instance().show(QStringLiteral("支付尚未完成"));
}

QCoro::Task<> PaymentScreen::completePayment()
{
    QPointer<PaymentScreen> self(this);
    stopPolling();
    // One completion per page, whichever of the poll, "我已支付" or the balance found the order paid.
    if (_completing || _disposed)
        co_return;
    _completing = true;
    emit changed();
    // The order is paid: the account side runs to its end even when the page goes meanwhile.
    co_await settlePaidOrder(targetPlanId());
    if (!self || _disposed)
        co_return;
    finish(true);
}

std::optional<qint64> PaymentScreen::targetPlanId() const
{
    return _orderDetail && _orderDetail->planId ? _orderDetail->planId : _order.planId;
}

void PaymentScreen::back()
{
    finish(false);
}

void PaymentScreen::finish(const QVariant& result)
{
    if (_closed)
        return;
    _closed = true;
    stopPolling();
    closeWaitingDialog();
    NavigationService& navigation = NavigationService::instance();
    // Only this page closes: whatever else is on top stays.
    if (navigation.depth() == _depth && navigation.currentPage() == route())
        navigation.pop(result);
}

// --- what the page shows ---

std::optional<qint64> PaymentScreen::amount() const
{
    return _orderDetail ? _orderDetail->totalAmount : _order.totalAmount;
}

bool PaymentScreen::isZeroPay() const
{
    const std::optional<qint64> value = amount();
    return value && *value == 0;
}

QString PaymentScreen::amountText() const
{
    Order shown = _order;
    shown.totalAmount = amount();
    return shown.amountText();
}

QVariantList PaymentScreen::methodRows() const
{
    QVariantList rows;
    for (const PaymentMethod& method : _paymentMethods) {
        rows << QVariantMap{{QStringLiteral("id"), method.id},
                            {QStringLiteral("name"), method.name},
                            {QStringLiteral("selected"), _selectedMethod && _selectedMethod->id == method.id}};
    }
    return rows;
}

bool PaymentScreen::showDeductions() const
{
    return _orderDetail && _orderDetail->hasDeductions();
}

QString PaymentScreen::planPriceText() const
{
    if (!_orderDetail)
        return QString();
    const qint64 total = _orderDetail->totalAmount.value_or(0) + _orderDetail->balanceAmount.value_or(0)
                         + _orderDetail->surplusAmount.value_or(0);
    return QStringLiteral("¥") + yuan(total);
}

QString PaymentScreen::balanceDeductionText() const
{
    if (!_orderDetail || !present(_orderDetail->balanceAmount))
        return QString();
    return QStringLiteral("-¥") + yuan(*_orderDetail->balanceAmount);
}

QString PaymentScreen::surplusDeductionText() const
{
    if (!_orderDetail || !present(_orderDetail->surplusAmount))
        return QString();
    return QStringLiteral("-¥") + yuan(*_orderDetail->surplusAmount);
}

QString PaymentScreen::refundNote() const
{
    if (!_orderDetail || !present(_orderDetail->refundAmount))
        return QString();
    return QStringLiteral("折抵后将退回余额 +¥") + yuan(*_orderDetail->refundAmount);
}

QString PaymentScreen::sectionTitle() const
{
    return isZeroPay() ? QStringLiteral("支付方式") : QStringLiteral("选择支付方式");
}

QString PaymentScreen::balanceTileText() const
{
    const UserProvider& users = UserProvider::instance();
    return QStringLiteral("(余额: %1)").arg(users.hasUser() ? users.balanceText() : QStringLiteral("¥0.00"));
}

QString PaymentScreen::payButtonLabel() const
{
    if (isZeroPay())
        return QStringLiteral("确认支付");
    if (!_selectedMethod)
        return QStringLiteral("暂无可用支付方式");
    return QStringLiteral("立即支付 ") + amountText();
}

bool PaymentScreen::payEnabled() const
{
    // A zero-amount order still needs a method for the checkout request: without one the button
    // stays disabled rather than doing nothing.
    return !_isPaying && !_completing && _selectedMethod.has_value();
}

bool PaymentScreen::payHighlighted() const
{
    return _selectedMethod.has_value() || isZeroPay();
}

}  // namespace app
