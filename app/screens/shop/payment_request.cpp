/*
 * Helpers around paying an order: the map form of an order, its amount as text, the way into the
 * payment page, and the dialog that offers the link when the browser did not open. The dialog
 * displays a possibly shortened link but copies the full one.
 */
#include "payment_request.h"

#include "payment_screen.h"
#include "ui/dialog_service.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <QVariant>

namespace app {

QVariantMap orderPageProperty(const Order& order)
{
    QVariantMap map;
    map.insert(QStringLiteral("trade_no"), order.tradeNo);
    // Optional fields are left out when unset, so a reader can tell a missing amount from an
    // amount of 0.
    if (order.planId)
        map.insert(QStringLiteral("plan_id"), *order.planId);
    if (order.totalAmount)
        map.insert(QStringLiteral("total_amount"), *order.totalAmount);
    map.insert(QStringLiteral("status"), order.status);
    if (order.createdAt)
        map.insert(QStringLiteral("created_at"), *order.createdAt);
    return map;
}

QCoro::Task<bool> payOrder(Order order)
{
    co_return co_await PaymentScreen::open(std::move(order));
}

QString orderAmountText(const Order& order)
{
    if (!order.totalAmount)
        return QStringLiteral("¥0");
    // The amount is in cents: 1234 gives "¥12.34" and 0 gives "¥0.00", while an order without an
    // amount gives "¥0".
    return QStringLiteral("¥") + QString::number(static_cast<double>(*order.totalAmount) / 100.0, 'f', 2);
}

QCoro::Task<> showPaymentLinkDialog(QString link)
{
    DialogRequest request;
    request.title = QStringLiteral("无法打开支付页面");
    request.message = QStringLiteral("浏览器未能打开。请复制支付链接，在浏览器中打开并完成支付。");
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/PaymentLinkBox.qml"));
    request.properties = {{QStringLiteral("link"), shownPaymentLink(link)}};
    request.actions = {{QStringLiteral("close"), QStringLiteral("关闭")},
                       {QStringLiteral("copy"), QStringLiteral("复制链接"), DialogAction::Filled}};
    const QVariant answer = co_await DialogService::instance().open(std::move(request));
    // link is the coroutine's own copy, still whole after the wait.
    if (answer.toString() == QLatin1String("copy"))
        copyPaymentLink(link);
}

QString shownPaymentLink(const QString& link)
{
    constexpr qsizetype kShownLength = 2000;
    // A link of exactly 2000 characters stays as it is; one of 2001 loses its last character and
    // gains the ellipsis. The result is for display only, as a cut link would not open the
    // payment.
    return link.size() > kShownLength ? link.left(kShownLength) + QStringLiteral("…") : link;
}

void copyPaymentLink(const QString& link)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    ToastService::instance().show(QStringLiteral("支付链接已复制"));
}

}  // namespace app
