#pragma once

#include "panel/order.h"
#include "ui/row_list_model.h"

#include <QCoroTask>
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

// The page "订单记录" of a V2Board-style panel: the user's orders as cards in the panel's order; a
// card opens the order's detail sheet, where an unpaid order can be paid on the payment page or
// cancelled. On an SSPanel Metron panel the page loads nothing and gives its place to the SSPanel
// records page after its first frame.
class OrderRecordsScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(OrderRecordsScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    // Rows: index, tradeNo, statusText, statusColor, amountText, dateText (may be ""), unpaid.
    Q_PROPERTY(RowListModel* rows READ rows CONSTANT)

public:
    explicit OrderRecordsScreen(QObject* parent = nullptr);

    bool isLoading() const { return _loading; }
    bool hasError() const { return _error; }
    bool showList() const { return !_loading && !_error && !_orders.isEmpty(); }
    RowListModel* rows() { return &_rows; }
    const QList<Order>& orders() const { return _orders; }

    static QString statusText(qint64 status);
    static QColor statusColor(qint64 status);

    // Runs once when the page comes up (the view calls it).
    Q_INVOKABLE void start();
    // The header's refresh button, pull-to-refresh and "点击重试".
    Q_INVOKABLE void reload();
    // A tap on the card of the list's row: the detail sheet.
    Q_INVOKABLE void openOrder(int row);

    QCoro::Task<> load();
    // Shows the detail sheet and runs what the user chose in it.
    QCoro::Task<> showDetail(Order order);
    QCoro::Task<> cancelOrder(Order order);
    QCoro::Task<> continuePayment(Order order);

signals:
    void changed();

private:
    void rebuild();

    QList<Order> _orders;
    bool _loading = true;
    bool _error = false;
    bool _started = false;
    RowListModel _rows;
};

}  // namespace app
