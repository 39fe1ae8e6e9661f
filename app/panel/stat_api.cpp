/*
 * Fetches the user's traffic log and reduces it to daily records. The request passes its reply to
 * handleResponse together with the static parser, which finds the list, converts its rows and
 * merges them by day. Exceptions that reach the request's catch block become a failed result with
 * a fixed user-facing text.
 */
#include "panel/stat_api.h"

#include "log/log.h"
#include "panel/network_service.h"
#include "panel/token_service.h"

namespace app {

using namespace PanelJson;

namespace {

// Names the JSON type for the log; both signed and unsigned integers fall to the default case.
QString kindOf(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::array: return QStringLiteral("list");
    case Json::value_t::object: return QStringLiteral("object");
    case Json::value_t::string: return QStringLiteral("text");
    case Json::value_t::boolean: return QStringLiteral("boolean");
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::number_float: return QStringLiteral("real");
    default: return QStringLiteral("integer");
    }
}

}  // namespace

StatApi::StatApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

QList<TrafficLogRecord> StatApi::parseTrafficLog(const Json& data)
{
    logLine(u"StatApi", QStringLiteral("Response data type: ") + kindOf(data));
    logLine(u"StatApi", QStringLiteral("Response data: ") + toQString(data.dump()));
    const Json* list = nullptr;
    // Two shapes are accepted, a bare list or {"stat": [...]}. With another shape the list stays
    // null and the result is empty, not an error.
    if (data.is_array())
        list = &data;
    else if (data.is_object() && member(data, "stat").is_array())
        list = &member(data, "stat");
    QList<TrafficLogRecord> records;
    if (list) {
        for (const Json& element : *list) {
            // Rows that aren't objects are skipped, so they are also absent from the raw count
            // logged below.
            if (element.is_object())
                records.append(TrafficLogRecord::fromJson(element));
        }
    }
    QList<TrafficLogRecord> days = TrafficLogRecord::mergeByDay(records);
    logLine(u"StatApi", QStringLiteral("Raw records: %1, merged daily: %2").arg(records.size()).arg(days.size()));
    return days;
}

QCoro::Task<ApiResult<QList<TrafficLogRecord>>> StatApi::getTrafficLog()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/stat/getTrafficLog"));
        co_return handleResponse<QList<TrafficLogRecord>>(response, &StatApi::parseTrafficLog);
    } catch (const std::exception& error) {
        logLine(u"StatApi", QStringLiteral("Error: ") + exceptionText(error));
        co_return ApiResult<QList<TrafficLogRecord>>::failure(QStringLiteral("获取流量统计失败，请稍后重试"));
    }
}

}  // namespace app
