/*
 * Sends the ticket requests of the panel, one coroutine per action. Each follows the same path:
 * build the body or query, await the reply, and let a BaseApi handler turn it into a result. An
 * exception caught on the way is logged and becomes a failed result with a text for that action,
 * so callers look at the result.
 */
#include "panel/ticket_api.h"

#include "log/log.h"
#include "panel/network_service.h"
#include "panel/token_service.h"

namespace app {

using namespace PanelJson;

namespace {

// Keeps the exception's detail in the log and gives the caller only the fixed text. T can't be
// deduced from the arguments, so each call has to name it.
template <typename T>
ApiResult<T> failed(QStringView tag, const std::exception& error, const QString& text)
{
    logLine(tag, QStringLiteral("Error: ") + exceptionText(error));
    return ApiResult<T>::failure(text);
}

}  // namespace

TicketApi::TicketApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

// The texts are taken by value because the coroutine uses them after its first suspension, when a
// caller's temporaries may be gone.
QCoro::Task<ApiResult<Ticket>> TicketApi::create(QString subject, QString message, qint64 level)
{
    try {
        Json body = Json::object();
        body["subject"] = toStd(subject);
        body["message"] = toStd(message);
        body["level"] = level;
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/ticket/save"), body);
        logLine(u"TicketApi.create", QStringLiteral("Response: ") + replyForLog(response));
        // Capturing by reference works because subject and message live in the coroutine frame
        // while the handler runs.
        co_return handleResponse<Ticket>(response, [&](const Json& data) {
            if (data.is_object())
                return Ticket::fromJson(data);
            // When the data isn't an object, for example a bare true, the ticket is rebuilt from
            // what was sent. It then has no id, status or times, so code using the result must not
            // count on an id.
            Ticket sent;
            sent.subject = subject;
            sent.message = message;
            return sent;
        });
    } catch (const std::exception& error) {
        co_return failed<Ticket>(u"TicketApi.create", error, QStringLiteral("创建工单失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<QList<Ticket>>> TicketApi::fetch()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/ticket/fetch"));
        logLine(u"TicketApi.fetch", QStringLiteral("Response: ") + replyForLog(response));
        co_return handleResponse<QList<Ticket>>(response, [](const Json& data) {
            QList<Ticket> tickets;
            // Data that isn't a list gives an empty list as a success, while an exception from a
            // single row ends the whole read.
            if (data.is_array()) {
                for (const Json& element : data)
                    tickets.append(Ticket::fromJson(element));
            }
            return tickets;
        });
    } catch (const std::exception& error) {
        co_return failed<QList<Ticket>>(u"TicketApi.fetch", error, QStringLiteral("获取工单列表失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<PanelTicketDetail>> TicketApi::getDetail(qint64 id)
{
    try {
        // The path is the same as for the list; the id in the query is what selects one ticket
        // with its conversation.
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/ticket/fetch?id=%1").arg(id));
        logLine(u"TicketApi.getDetail", QStringLiteral("Response: ") + replyForLog(response));
        co_return handleResponse<PanelTicketDetail>(response, &PanelTicketDetail::fromJson);
    } catch (const std::exception& error) {
        co_return failed<PanelTicketDetail>(u"TicketApi.getDetail", error,
                                            QStringLiteral("获取工单详情失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<bool>> TicketApi::reply(qint64 id, QString message)
{
    try {
        Json body = Json::object();
        body["id"] = id;
        body["message"] = toStd(message);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/ticket/reply"), body);
        logLine(u"TicketApi.reply", QStringLiteral("Response: ") + replyForLog(response));
        // Only the outcome is returned, so the new message shows up after getDetail is called
        // again.
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return failed<bool>(u"TicketApi.reply", error, QStringLiteral("回复工单失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<bool>> TicketApi::close(qint64 id)
{
    try {
        Json body = Json::object();
        body["id"] = id;
        // The body carries just the id, and the result says nothing about the ticket's new state.
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/ticket/close"), body);
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return failed<bool>(u"TicketApi.close", error, QStringLiteral("关闭工单失败，请稍后重试"));
    }
}

}  // namespace app
