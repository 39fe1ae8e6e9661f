#pragma once

#include "panel/api_result.h"
#include "panel/base_api.h"
#include "panel/traffic_log_record.h"

#include <QCoroTask>
#include <QList>

namespace app {

// The traffic log of a V2Board-style panel, merged per day.
class StatApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    StatApi();

    QCoro::Task<ApiResult<QList<TrafficLogRecord>>> getTrafficLog();

    // The records of a reply's data (a list, or an object with a "stat" list), merged per day.
    static QList<TrafficLogRecord> parseTrafficLog(const Json& data);
};

}  // namespace app
