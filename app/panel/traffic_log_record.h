#pragma once

#include "panel/panel_json.h"

#include <QList>

#include <optional>

namespace app {

// Traffic of one record (after the per-day merge, of one day). Bytes; record_at in seconds.
struct TrafficLogRecord {
    qint64 recordAt = 0;
    qint64 u = 0;
    qint64 d = 0;
    std::optional<qint64> userId;
    std::optional<double> serverRate;

    static TrafficLogRecord fromJson(const PanelJson::Json& object);
    // One record per local calendar day, in the order each day first appears: u and d summed, the
    // other fields those of the day's first record.
    static QList<TrafficLogRecord> mergeByDay(const QList<TrafficLogRecord>& records);
};

}  // namespace app
