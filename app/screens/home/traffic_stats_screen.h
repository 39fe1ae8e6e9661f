#pragma once

#include "panel/sspanel_user.h"
#include "panel/traffic_log_record.h"
#include "ui/row_list_model.h"
#include "traffic_chart_model.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The traffic page "流量明细": what the signed-in account has used. On V2Board-style panels the
// daily log (totals, a bar chart and a daily list); on SSPanel Metron the usage log (totals and a
// list). It changes nothing on the panel.
class TrafficStatsScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TrafficStatsScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool isSSPanelMetron READ isSSPanelMetron NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    // V2Board road: the totals, the chart's title, the chart and the daily list (newest day first;
    // roles date, upload, download, total).
    Q_PROPERTY(QString uploadTotal READ uploadTotal NOTIFY changed)
    Q_PROPERTY(QString downloadTotal READ downloadTotal NOTIFY changed)
    Q_PROPERTY(QString grandTotal READ grandTotal NOTIFY changed)
    Q_PROPERTY(QString chartTitle READ chartTitle NOTIFY changed)
    Q_PROPERTY(TrafficChartModel* chart READ chart CONSTANT)
    Q_PROPERTY(RowListModel* days READ days CONSTANT)
    // SSPanel Metron road: the total, the count, the heading and the rows (roles nodeName, time,
    // traffic).
    Q_PROPERTY(QString usageTotal READ usageTotal NOTIFY changed)
    Q_PROPERTY(int usageCount READ usageCount NOTIFY changed)
    Q_PROPERTY(QString usageHeading READ usageHeading NOTIFY changed)
    Q_PROPERTY(RowListModel* usage READ usage CONSTANT)
    // Theme colours of the upload and download amounts and of the "总计" tile.
    Q_PROPERTY(QColor uploadColor READ uploadColor NOTIFY changed)
    Q_PROPERTY(QColor downloadColor READ downloadColor NOTIFY changed)
    Q_PROPERTY(QColor totalColor READ totalColor NOTIFY changed)
    Q_PROPERTY(QColor darkSurfaceColor READ darkSurfaceColor NOTIFY changed)

public:
    explicit TrafficStatsScreen(QObject* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    bool isRefreshing() const { return _isRefreshing; }
    QString errorText() const { return _errorText.value_or(QString()); }
    bool hasError() const { return _errorText.has_value(); }
    bool isSSPanelMetron() const;
    bool isEmpty() const;
    QString uploadTotal() const;
    QString downloadTotal() const;
    QString grandTotal() const;
    QString chartTitle() const;
    TrafficChartModel* chart() { return &_chart; }
    RowListModel* days() { return &_days; }
    QString usageTotal() const;
    int usageCount() const { return static_cast<int>(_usageLogs.size()); }
    QString usageHeading() const;
    RowListModel* usage() { return &_usage; }
    QColor uploadColor() const;
    QColor downloadColor() const;
    QColor totalColor() const;
    QColor darkSurfaceColor() const;

    const QList<TrafficLogRecord>& records() const { return _records; }
    const QList<SSPanelTrafficLog>& usageLogs() const { return _usageLogs; }

    // The view calls it once when the page is created: the first load.
    Q_INVOKABLE void start();
    // "重试" of the error view.
    Q_INVOKABLE void retry();
    // The header's refresh button; ignored while a load or a refresh runs.
    Q_INVOKABLE void startRefresh();
    // A touch on a bar group; gives whether it is another group than the last one touched.
    Q_INVOKABLE bool touchGroup(int group);

    QCoro::Task<> load();
    QCoro::Task<> refresh();

    // The bytes of an SSPanel traffic text such as "1.5 GB" or "512mb"; 0 when it names none.
    static qint64 parseTrafficText(const QString& text);
    // "<month>月<day>日" of a day's record, and "<month>/<day> HH:mm" of a log time.
    static QString dayBadge(qint64 seconds);
    static QString logTimeText(qint64 seconds);

signals:
    void changed();

private:
    void setRecords(QList<TrafficLogRecord> records);
    void setUsageLogs(QList<SSPanelTrafficLog> logs);

    QList<TrafficLogRecord> _records;
    QList<SSPanelTrafficLog> _usageLogs;
    bool _isLoading = true;
    bool _isRefreshing = false;
    std::optional<QString> _errorText;
    bool _started = false;
    int _lastTouchedGroup = -1;
    TrafficChartModel _chart;
    RowListModel _days{{"date", "upload", "download", "total"}};
    RowListModel _usage{{"nodeName", "time", "traffic"}};
};

}  // namespace app
