/*
 * Reads one traffic record from panel JSON and folds a list of such records into one entry per
 * local day.
 */
#include "panel/traffic_log_record.h"

#include <QDate>
#include <QDateTime>

namespace app {

using namespace PanelJson;

TrafficLogRecord TrafficLogRecord::fromJson(const Json& object)
{
    requireObject(object, "traffic record");
    TrafficLogRecord record;
    record.recordAt = integer(object, "record_at").value_or(0);
    record.u = integer(object, "u").value_or(0);
    record.d = integer(object, "d").value_or(0);
    record.userId = integer(object, "user_id");
    const Json& rate = member(object, "server_rate");
    // The rate is accepted as decimal text or as a number; any other kind leaves serverRate empty.
    if (rate.is_string())
        record.serverRate = parseDecimal(toQString(rate.get<std::string>()));
    else if (rate.is_number())
        record.serverRate = rate.get<double>();
    integer(object, "record_id");
    return record;
}

QList<TrafficLogRecord> TrafficLogRecord::mergeByDay(const QList<TrafficLogRecord>& records)
{
    QList<TrafficLogRecord> days;
    QList<QDate> dates;
    for (const TrafficLogRecord& record : records) {
        // The day follows this machine's time zone, so 23:30 and 00:30 local time fall into two
        // entries.
        const QDate date = QDateTime::fromSecsSinceEpoch(record.recordAt).toLocalTime().date();
        // Both lists grow together, so an index found in dates is also the index of that day's
        // entry in days.
        const qsizetype index = dates.indexOf(date);
        if (index < 0) {
            dates.append(date);
            days.append(record);
        } else {
            days[index].u += record.u;
            days[index].d += record.d;
        }
    }
    return days;
}

}  // namespace app
