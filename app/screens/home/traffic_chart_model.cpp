/*
 * Feeds the traffic bar chart from daily records in bytes. `setRecords` sorts the days, finds the
 * largest single value and has `scaleFor` choose the axis; `data` then turns each value into a
 * fraction of that axis, and `gridLines` places the labels on the same scale. Bars and lines agree
 * because both divide by the maximum in `_scale`.
 */
#include "traffic_chart_model.h"

#include "panel/format_bytes.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr double kMb = 1024.0 * 1024.0;
constexpr double kGb = 1024.0 * kMb;
// Values computed through GB and back carry rounding noise; it must not move a label or a line.
constexpr double kNoise = 1e-6;

// Day label and tooltip both go through here, so they name the same local day.
QDate localDay(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date();
}

}  // namespace

int TrafficChartModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TrafficChartModel::data(const QModelIndex& index, int role) const
{
    // Rejects rows out of range, so the `at` below cannot fail.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TrafficLogRecord& day = _days.at(index.row());
    const double maxGb = _scale.axisMaxMb / 1024.0;
    switch (role) {
    case DayRole: return QString::number(localDay(day.recordAt).day());
    // With a 100 MB axis, 50 MB gives 0.5. The clamp keeps the bar within the plot.
    case UploadFractionRole: return std::clamp(day.u / kGb / maxGb, 0.0, 1.0);
    case DownloadFractionRole: return std::clamp(day.d / kGb / maxGb, 0.0, 1.0);
    case UploadTipRole: return tooltip(day, true);
    case DownloadTipRole: return tooltip(day, false);
    default: return {};
    }
}

QHash<int, QByteArray> TrafficChartModel::roleNames() const
{
    return {{DayRole, "day"},
            {UploadFractionRole, "uploadFraction"},
            {DownloadFractionRole, "downloadFraction"},
            {UploadTipRole, "uploadTip"},
            {DownloadTipRole, "downloadTip"}};
}

void TrafficChartModel::setRecords(QList<TrafficLogRecord> records)
{
    // Stable, so records with equal times keep the order they came in.
    std::stable_sort(records.begin(), records.end(),
                     [](const TrafficLogRecord& a, const TrafficLogRecord& b) { return a.recordAt < b.recordAt; });
    // Upload and download are compared singly, not summed, since each has its own bar. Starting at
    // 0 gives an empty list the smallest axis.
    qint64 largest = 0;
    for (const TrafficLogRecord& day : records)
        largest = std::max({largest, day.u, day.d});
    // Days and scale change inside one reset, so the view does not measure new days against the
    // old axis.
    beginResetModel();
    _days = std::move(records);
    _scale = scaleFor(largest / kMb);
    endResetModel();
    emit changed();
}

QVariantList TrafficChartModel::gridLines() const
{
    QVariantList lines;
    const QStringList labels = axisLabels(_scale);
    for (int i = 0; i < labels.size(); ++i) {
        lines.append(QVariantMap{{QStringLiteral("fraction"), i * _scale.stepMb / _scale.axisMaxMb},
                                 {QStringLiteral("text"), labels.at(i)}});
    }
    return lines;
}

TrafficChartModel::Scale TrafficChartModel::scaleFor(double maxMb)
{
    if (!(maxMb > 100))  // also a value that is not a number
        return {100, 20};
    // Rounds up to the next full 100: 230 MB gives an axis of 300 with lines every 100.
    if (maxMb <= 500)
        return {std::ceil(maxMb / 100) * 100, 100};
    if (maxMb <= 1024)
        // The round 1000 would cut the bars of a day between 1000 and 1024 MB.
        return {maxMb > 1000 ? 1024.0 : 1000.0, 200};
    // Rounds up to full 500s: 1100 MB gives 1500, and 2048 MB gives 2500.
    if (maxMb <= 2048)
        return {std::ceil(maxMb / 500) * 500, 500};
    if (maxMb <= 5120)
        return {std::ceil(maxMb / 1024) * 1024, 1024};
    // Four equal steps of whole GB: 6000 MB needs 1.46 GB per step, rounded up to 2, so the axis
    // ends at 8192 MB.
    const double step = std::ceil(maxMb / 4096) * 1024;
    return {4 * step, step};
}

QString TrafficChartModel::axisLabel(double valueGb, double axisMaxGb)
{
    if (valueGb > axisMaxGb * (1 + kNoise))
        return {};
    if (std::abs(valueGb) < kNoise)
        return QStringLiteral("0");
    const double mb = valueGb * 1024;
    // The noise is added before rounding down, so a 200 that comes back as 199.9999999 still reads
    // "200M".
    if (mb < 1024 - kNoise)
        return QString::number(static_cast<qint64>(std::floor(mb + kNoise))) + QLatin1Char('M');
    const double gb = mb / 1024;
    // Whole GB lose the decimal: 2048 MB reads "2G", 1500 MB reads "1.5G".
    if (std::abs(gb - std::round(gb)) < kNoise)
        return QString::number(static_cast<qint64>(std::round(gb))) + QLatin1Char('G');
    return QString::number(gb, 'f', 1) + QLatin1Char('G');
}

QStringList TrafficChartModel::axisLabels(const Scale& scale)
{
    QStringList labels;
    const double maxGb = scale.axisMaxMb / 1024;
    // The tolerance keeps the line at the maximum itself. The maximum need not be a multiple of
    // the step: 1024 with step 200 ends at "1000M", just below the top.
    for (int i = 0; i * scale.stepMb <= scale.axisMaxMb * (1 + kNoise); ++i)
        labels << axisLabel(i * scale.stepMb / 1024, maxGb);
    return labels;
}

QString TrafficChartModel::tooltip(const TrafficLogRecord& day, bool upload)
{
    const QDate date = localDay(day.recordAt);
    // The amount comes from the record's bytes, not from the clamped fraction.
    return QStringLiteral("%1月%2号\n%3: %4")
        .arg(date.month())
        .arg(date.day())
        .arg(upload ? QStringLiteral("上传") : QStringLiteral("下载"), formatBytes(upload ? day.u : day.d));
}

}  // namespace app
