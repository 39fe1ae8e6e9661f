#pragma once

#include "ui/row_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace app {

// The page "订单记录" of an SSPanel Metron panel: three read-only tabs, the bought plans ("套餐记录"),
// the balance recharges ("充值记录") and the payments ("支付记录"), each loaded on its own. A tab
// whose load fails shows its empty text; the other tabs are not touched.
class SSPanelOrderRecordsScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SSPanelOrderRecordsScreenModel)
    Q_PROPERTY(int selectedTab READ selectedTab WRITE selectTab NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // Rows of the selected tab: title, badge, badgeColor (may be invalid: no badge), amount (recharges),
    // details ([{label, value}]).
    Q_PROPERTY(RowListModel* rows READ rows NOTIFY changed)

public:
    enum Tab { Plans = 0, Recharges = 1, Payments = 2 };

    explicit SSPanelOrderRecordsScreen(QObject* parent = nullptr);

    int selectedTab() const { return _selected; }
    void selectTab(int tab);
    bool isLoading() const { return _tabs[_selected].loading; }
    bool isLoading(int tab) const { return _tabs[tab].loading; }
    bool hasFailed(int tab) const { return _tabs[tab].failed; }
    bool showList() const;
    QString emptyText() const;
    RowListModel* rows() { return _tabs[_selected].rows; }
    RowListModel* rows(int tab) { return _tabs[tab].rows; }

    static QString chargeTypeLabel(qint64 type);
    // 10 → "10.0", 12.5 → "12.5": the shortest form with at least one decimal.
    static QString chargeAmountText(double amount);

    // Runs once when the page comes up (the view calls it).
    Q_INVOKABLE void start();
    // The header's refresh button: the three loads side by side.
    Q_INVOKABLE void loadAll();
    // Pull-to-refresh: the selected tab alone.
    Q_INVOKABLE void reloadSelected();

    QCoro::Task<> loadPlans();
    QCoro::Task<> loadRecharges();
    QCoro::Task<> loadPayments();

signals:
    void changed();

private:
    struct TabState {
        RowListModel* rows = nullptr;
        bool loading = true;
        bool failed = false;
    };
    void begin(int tab);
    void finish(int tab, std::optional<QList<QVariantMap>> rows);

    int _selected = Plans;
    bool _started = false;
    std::array<TabState, 3> _tabs;
};

}  // namespace app
