/*
 * Fetches the panel's orders, turns them into rows for the list model and runs what follows a tap
 * on one. start() or reload() leads to load(), which runs rebuild() before and after the fetch to
 * refill _rows from _orders. openOrder() hands a copy of one order to showDetail(), which goes on
 * to continuePayment() or cancelOrder(); both load the list again after a success. These
 * coroutines run unawaited from UI calls, so a QPointer tells them after a wait whether the page
 * still exists.
 */
#include "order_records_screen.h"

#include "config/app_config_service.h"
#include "list_page_load.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "payment_request.h"
#include "state/vemra_theme.h"
#include "ui/date_format.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

}  // namespace

OrderRecordsScreen::OrderRecordsScreen(QObject* parent)
    : QObject(parent)
    , _rows({"index", "tradeNo", "statusText", "statusColor", "amountText", "dateText", "unpaid"}, this)
{
}

// Codes 0 to 4 have their own text; any other number, say 7, takes the default instead of failing.
QString OrderRecordsScreen::statusText(qint64 status)
{
    switch (status) {
    case 0: return QStringLiteral("待支付");
    case 1: return QStringLiteral("开通中");
    case 2: return QStringLiteral("已取消");
    case 3: return QStringLiteral("已完成");
    case 4: return QStringLiteral("已折抵");
    default: return QStringLiteral("未知");
    }
}

QColor OrderRecordsScreen::statusColor(qint64 status)
{
    switch (status) {
    case 0: return QColor(0xFF9800);
    case 1: return QColor(0x2196F3);
    case 3: return VemraTheme::primary();
    case 4: return QColor(0x9C27B0);
    // Grey serves both cancelled orders (2) and unknown codes. The hex numbers carry no alpha,
    // which QColor ignores here, so the colours are opaque.
    default: return QColor(0x9E9E9E);
    }
}

void OrderRecordsScreen::start()
{
    if (_started)
        return;
    // Set before the panel check, so it also holds on the SSPanel path. There _loading keeps its
    // initial true, and reload() then returns early.
    _started = true;
    if (AppConfigService::instance().isSSPanelMetron()) {
        // The SSPanel records page takes this page's place once it has been drawn: back from it
        // returns to the page that opened this one.
        QPointer<OrderRecordsScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            NavigationService& navigation = NavigationService::instance();
            // The pop can take this page away, so from here on the lambda uses only the navigation
            // service and no member.
            navigation.pop();
            navigation.pushNamed(QStringLiteral("/sspanel-order-records"));
        });
        return;
    }
    load();  // runs on its own; it checks that the page still exists after the wait
}

void OrderRecordsScreen::reload()
{
    // _loading is already true before the first load, so it alone can't tell a running fetch from
    // a page not yet started. With both flags up a second fetch is refused; before start() a
    // reload goes through and counts as the start.
    if (_loading && _started)
        return;
    _started = true;
    load();  // runs on its own
}

void OrderRecordsScreen::openOrder(int row)
{
    // The row comes from the view and may be stale after a reload has shortened the list.
    if (row < 0 || row >= _orders.size())
        return;
    showDetail(_orders.at(row));  // runs on its own while the sheet is up
}

QCoro::Task<> OrderRecordsScreen::load()
{
    // Both lambdas that capture this run only while the page exists, as loadListPage checks its
    // own QPointer after the fetch. A failed fetch leaves the old _orders in place; showList()
    // hides them through _error.
    return loadListPage<QList<Order>>(
        this, _loading, _error, [this] { rebuild(); }, [] { return ApiRegistry::instance().planApi().fetchOrders(); },
        [this](QList<Order> orders) { _orders = std::move(orders); });
}

QCoro::Task<> OrderRecordsScreen::showDetail(Order order)
{
    QPointer<OrderRecordsScreen> self(this);
    DialogRequest request;
    request.bottomSheet = true;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/OrderDetailDialog.qml"));
    request.properties = {
        {QStringLiteral("tradeNo"), order.tradeNo},
        {QStringLiteral("statusText"), statusText(order.status)},
        {QStringLiteral("statusColor"), statusColor(order.status)},
        {QStringLiteral("amountText"), orderAmountText(order)},
        {QStringLiteral("createdText"), order.createdAt ? formatUnixDate(*order.createdAt, true) : QString()},
        {QStringLiteral("unpaid"), order.status == 0},
        {QStringLiteral("payInApp"), AppConfigService::instance().isShopEnabled()},
    };
    // The sheet answers "pay", "cancel" or nothing (closed); it is closed by then.
    const QVariant answer = co_await DialogService::instance().open(std::move(request));
    // order is the copy taken at the tap, so this is the status the sheet showed, even if the list
    // has been reloaded since. Only status 0 can lead to a payment or a cancellation.
    if (!self || order.status != 0)
        co_return;
    const QString choice = answer.toString();
    // The shop switch is read again because it may have changed while the sheet was open.
    if (choice == QLatin1String("pay") && AppConfigService::instance().isShopEnabled())
        co_await continuePayment(order);
    else if (choice == QLatin1String("cancel"))
        co_await cancelOrder(order);
}

QCoro::Task<> OrderRecordsScreen::cancelOrder(Order order)
{
    QPointer<OrderRecordsScreen> self(this);
    DialogRequest confirm;
    confirm.title = QStringLiteral("确认取消");
    confirm.message = QStringLiteral("确定要取消此订单吗？");
    confirm.actions = {{QStringLiteral("back"), QStringLiteral("返回"), DialogAction::Text},
                       {QStringLiteral("confirm"), QStringLiteral("取消订单"), DialogAction::Danger}};
    const QVariant answer = co_await DialogService::instance().open(std::move(confirm));
    // Any answer but "confirm", including a dialog closed without a choice, leaves the order
    // untouched.
    if (!self || answer.toString() != QLatin1String("confirm"))
        co_return;
    try {
        const ApiResult<bool> result = co_await ApiRegistry::instance().planApi().cancelOrder(order.tradeNo);
        if (!self)
            co_return;
        if (result.success) {
            ToastService::instance().show(QStringLiteral("订单已取消"));
            // The new status is taken from the panel rather than patched into _orders. load()
            // deals with its own fetch errors, so the catch below is about the cancel request.
            co_await load();
        } else {
            ToastService::instance().show(result.message.value_or(QStringLiteral("取消失败")));
        }
    } catch (const std::exception&) {
        if (self)
            ToastService::instance().show(kNetworkProblem);
    }
}

QCoro::Task<> OrderRecordsScreen::continuePayment(Order order)
{
    QPointer<OrderRecordsScreen> self(this);
    const bool paid = co_await payOrder(order);
    // An unpaid return keeps the list as it is, without a toast or a fetch.
    if (!paid || !self)
        co_return;
    ToastService::instance().show(QStringLiteral("支付成功"));
    co_await load();
}

void OrderRecordsScreen::rebuild()
{
    QList<QVariantMap> rows;
    // The index stored in each row is the position in _orders, the same numbering openOrder()
    // checks and uses.
    for (int i = 0; i < _orders.size(); ++i) {
        const Order& order = _orders.at(i);
        rows << QVariantMap{
            {QStringLiteral("index"), i},
            {QStringLiteral("tradeNo"), order.tradeNo},
            {QStringLiteral("statusText"), statusText(order.status)},
            {QStringLiteral("statusColor"), statusColor(order.status)},
            {QStringLiteral("amountText"), orderAmountText(order)},
            {QStringLiteral("dateText"), order.createdAt ? formatUnixDate(*order.createdAt, false) : QString()},
            {QStringLiteral("unpaid"), order.status == 0},
        };
    }
    _rows.setRows(std::move(rows));
    emit changed();
}

}  // namespace app
