#pragma once

#include "panel/traffic_log_record.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace app {

// The daily bar chart of the traffic page: one group per day, oldest first, each with an upload and
// a download bar. Bars are measured in GB against the axis maximum; the scale is chosen in MB from
// the largest single value and never ends below it.
class TrafficChartModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    // The axis maximum and the step between grid lines, in MB.
    Q_PROPERTY(double axisMaxMb READ axisMaxMb NOTIFY changed)
    Q_PROPERTY(double stepMb READ stepMb NOTIFY changed)
    // [{fraction, text}] from the bottom: one grid line and left label per step, up to the maximum.
    Q_PROPERTY(QVariantList gridLines READ gridLines NOTIFY changed)
    Q_PROPERTY(int barWidth READ barWidth NOTIFY changed)
    // The day labels: 10 px upright for up to 15 days, else 8 px turned by -0.5 radian.
    Q_PROPERTY(int dayLabelPixelSize READ dayLabelPixelSize NOTIFY changed)
    Q_PROPERTY(double dayLabelRotation READ dayLabelRotation NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    enum Role { DayRole = Qt::UserRole + 1, UploadFractionRole, DownloadFractionRole, UploadTipRole, DownloadTipRole };

    struct Scale {
        double axisMaxMb = 100;
        double stepMb = 20;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The days to show, in any order; they are drawn oldest first.
    void setRecords(QList<TrafficLogRecord> records);

    double axisMaxMb() const { return _scale.axisMaxMb; }
    double stepMb() const { return _scale.stepMb; }
    QVariantList gridLines() const;
    int barWidth() const { return count() <= 20 ? 6 : 4; }
    int dayLabelPixelSize() const { return count() <= 15 ? 10 : 8; }
    double dayLabelRotation() const { return count() <= 15 ? 0.0 : -0.5; }
    int count() const { return static_cast<int>(_days.size()); }

    // The scale for a largest single value of maxMb megabytes.
    static Scale scaleFor(double maxMb);
    // The left label of an axis value in GB; empty above the axis maximum.
    static QString axisLabel(double valueGb, double axisMaxGb);
    // The left labels from 0 up to the maximum, one per step.
    static QStringList axisLabels(const Scale& scale);
    // The tooltip of a bar: "<month>月<day>号" and "<上传|下载>: <amount>".
    static QString tooltip(const TrafficLogRecord& day, bool upload);

signals:
    void changed();

private:
    QList<TrafficLogRecord> _days;  // oldest first
    Scale _scale;
};

}  // namespace app
