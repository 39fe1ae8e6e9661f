/*
 * Fills three tabs of SSPanel records: bought plans, recharges and payments. Each tab has its own
 * loading flag, failure flag and row model, so one can fail or reload without the others. A load
 * calls begin(), waits for the panel, converts the records to rows of display text and hands them
 * to finish(), where a missing list means failure. start() loads the three tabs once, and
 * reloadSelected() repeats the load of the visible one.
 */
#include "sspanel_order_records_screen.h"

#include "panel/sspanel_metron_shop_api.h"
#include "state/vemra_theme.h"

#include <QColor>
#include <QPointer>

#include <cmath>
#include <exception>

namespace app {

namespace {

// QColor takes these as RGB values and ignores the missing alpha byte, so both colours are opaque.
const QColor kGrey(0x9E9E9E);
const QColor kOrange(0xFF9800);

QVariantMap detail(const QString& label, const QString& value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

QList<QVariantMap> planRows(const QList<SSPanelBoughtRecord>& records)
{
    QList<QVariantMap> rows;
    for (const SSPanelBoughtRecord& record : records) {
        // Any value other than 1 is shown as expired, with the grey badge.
        const bool inForce = record.used == 1;
        rows << QVariantMap{
            {QStringLiteral("title"), record.planName},
            {QStringLiteral("badge"), inForce ? QStringLiteral("生效中") : QStringLiteral("已失效")},
            {QStringLiteral("badgeColor"), inForce ? VemraTheme::primary() : kGrey},
            {QStringLiteral("details"), QVariantList{detail(QStringLiteral("购买时间"), record.time),
                                                     detail(QStringLiteral("金额"), QStringLiteral("¥") + record.price),
                                                     detail(QStringLiteral("续费状态"), record.renewal),
                                                     detail(QStringLiteral("重置"), record.trafficReset)}},
        };
    }
    return rows;
}

QList<QVariantMap> rechargeRows(const QList<SSPanelChargeCode>& records)
{
    QList<QVariantMap> rows;
    for (const SSPanelChargeCode& record : records) {
        // These rows carry an amount and no badge, the reverse of plan and payment rows. A record
        // without a time of use gets an empty value.
        rows << QVariantMap{
            {QStringLiteral("title"), SSPanelOrderRecordsScreen::chargeTypeLabel(record.type)},
            {QStringLiteral("amount"), QStringLiteral("+¥") + SSPanelOrderRecordsScreen::chargeAmountText(record.amount)},
            {QStringLiteral("details"), QVariantList{detail(QStringLiteral("时间"), record.timeUsed.value_or(QString()))}},
        };
    }
    return rows;
}

QList<QVariantMap> paymentRows(const QList<SSPanelPayRecord>& records)
{
    // The panel's status text must equal one of these exactly to get the primary colour; other
    // texts, and an empty status shown as "未知", are orange.
    static const QStringList paid = {QStringLiteral("已完成"), QStringLiteral("已支付"), QStringLiteral("完成")};
    QList<QVariantMap> rows;
    for (const SSPanelPayRecord& record : records) {
        rows << QVariantMap{
            {QStringLiteral("title"), QStringLiteral("订单 #") + QString::number(record.id)},
            {QStringLiteral("badge"), record.status.isEmpty() ? QStringLiteral("未知") : record.status},
            {QStringLiteral("badgeColor"), paid.contains(record.status) ? VemraTheme::primary() : kOrange},
            {QStringLiteral("details"), QVariantList{detail(QStringLiteral("订单号"), record.tradeNo),
                                                     detail(QStringLiteral("时间"), record.time),
                                                     detail(QStringLiteral("金额"), QStringLiteral("¥") + record.price)}},
        };
    }
    return rows;
}

}  // namespace

SSPanelOrderRecordsScreen::SSPanelOrderRecordsScreen(QObject* parent)
    : QObject(parent)
{
    // The roles are the union of the keys the three row builders write. The three models share one
    // list, though no builder fills it completely.
    const QByteArrayList roles = {"title", "badge", "badgeColor", "amount", "details"};
    for (TabState& tab : _tabs)
        tab.rows = new RowListModel(roles, this);
}

void SSPanelOrderRecordsScreen::selectTab(int tab)
{
    // The range test protects the indexing of _tabs with _selected elsewhere in the class.
    if (tab < Plans || tab > Payments || tab == _selected)
        return;
    _selected = tab;
    emit changed();
}

bool SSPanelOrderRecordsScreen::showList() const
{
    const TabState& tab = _tabs[_selected];
    // Rows from an earlier load stay in the model during a reload or after a failure, so the flags
    // must be tested as well as the count.
    return !tab.loading && !tab.failed && tab.rows->count() > 0;
}

QString SSPanelOrderRecordsScreen::emptyText() const
{
    switch (_selected) {
    case Recharges: return QStringLiteral("暂无充值记录");
    case Payments: return QStringLiteral("暂无支付记录");
    default: return QStringLiteral("暂无套餐记录");
    }
}

QString SSPanelOrderRecordsScreen::chargeTypeLabel(qint64 type)
{
    switch (type) {
    case 1: return QStringLiteral("充值码");
    case 2: return QStringLiteral("支付宝");
    case 3: return QStringLiteral("微信");
    case 4: return QStringLiteral("返利");
    default: return QStringLiteral("其他");
    }
}

QString SSPanelOrderRecordsScreen::chargeAmountText(double amount)
{
    // NaN does not equal itself, so it would fail the comparison at each step of the loop below.
    if (!std::isfinite(amount))
        return QString::number(amount);
    // The fewest decimals, at least one, that read back as the same number.
    for (int decimals = 1; decimals < 17; ++decimals) {
        // 10 gives "10.0" at once; 10.55 does not read back from one decimal, so the second pass
        // returns "10.55".
        const QString text = QString::number(amount, 'f', decimals);
        if (text.toDouble() == amount)
            return text;
    }
    // Reached by values too small for the loop, such as 1e-20, which come out as zeros.
    return QString::number(amount, 'f', 17);
}

void SSPanelOrderRecordsScreen::start()
{
    if (_started)
        return;
    _started = true;
    loadAll();
}

void SSPanelOrderRecordsScreen::loadAll()
{
    // Set here too, so that a start() after a direct call does not load a second time.
    _started = true;
    // Each runs on its own and writes only its own tab; each checks that the page still exists.
    loadPlans();
    loadRecharges();
    loadPayments();
}

void SSPanelOrderRecordsScreen::reloadSelected()
{
    switch (_selected) {
    case Recharges: loadRecharges(); break;  // runs on its own
    case Payments: loadPayments(); break;    // runs on its own
    default: loadPlans(); break;             // runs on its own
    }
}

void SSPanelOrderRecordsScreen::begin(int tab)
{
    // The old rows are kept; the loading flag alone makes showList() hide them.
    _tabs[tab].loading = true;
    _tabs[tab].failed = false;
    emit changed();
}

void SSPanelOrderRecordsScreen::finish(int tab, std::optional<QList<QVariantMap>> rows)
{
    _tabs[tab].loading = false;
    // The rows go in before changed is emitted, so showList() sees the new count when the view
    // asks again.
    if (rows)
        _tabs[tab].rows->setRows(std::move(*rows));
    else
        _tabs[tab].failed = true;
    emit changed();
}

QCoro::Task<> SSPanelOrderRecordsScreen::loadPlans()
{
    QPointer<SSPanelOrderRecordsScreen> self(this);
    begin(Plans);
    // Stays empty when the request fails or throws, which finish() takes as failure. A successful
    // empty list is a value, so it leads to emptyText() instead.
    std::optional<QList<QVariantMap>> rows;
    try {
        SSPanelMetronShopApi api;
        const SSPanelResult<QList<SSPanelBoughtRecord>> result = co_await api.getBoughtRecords();
        if (result.success && result.data)
            rows = planRows(*result.data);
    } catch (const std::exception&) {
    }
    // The page may have been destroyed during the wait; the rows are then dropped.
    if (self)
        finish(Plans, std::move(rows));
}

QCoro::Task<> SSPanelOrderRecordsScreen::loadRecharges()
{
    QPointer<SSPanelOrderRecordsScreen> self(this);
    // Runs before the first wait, so the tab shows its progress as soon as the call is made.
    begin(Recharges);
    std::optional<QList<QVariantMap>> rows;
    try {
        SSPanelMetronShopApi api;
        const SSPanelResult<QList<SSPanelChargeCode>> result = co_await api.getChargeLogs();
        if (result.success && result.data)
            rows = rechargeRows(*result.data);
    } catch (const std::exception&) {
    }
    if (self)
        finish(Recharges, std::move(rows));
}

QCoro::Task<> SSPanelOrderRecordsScreen::loadPayments()
{
    QPointer<SSPanelOrderRecordsScreen> self(this);
    // The tab is named by its constant and not by _selected, so the user may switch tabs during
    // the wait and the result still reaches the right one.
    begin(Payments);
    std::optional<QList<QVariantMap>> rows;
    try {
        SSPanelMetronShopApi api;
        const SSPanelResult<QList<SSPanelPayRecord>> result = co_await api.getPayRecords();
        if (result.success && result.data)
            rows = paymentRows(*result.data);
    } catch (const std::exception&) {
    }
    if (self)
        finish(Payments, std::move(rows));
}

}  // namespace app
