/*
 * Declares the coroutine calls for listing, reading, opening, answering and closing support
 * tickets, each delivering an ApiResult.
 */
#pragma once

#include "panel/api_result.h"
#include "panel/base_api.h"
#include "panel/ticket.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace app {

// Support tickets of a V2Board-style panel.
class TicketApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    // Inherited constructors don't include a default one, so this supplies it, using the shared
    // services.
    TicketApi();

    // level: 0 low, 1 medium, 2 high.
    QCoro::Task<ApiResult<Ticket>> create(QString subject, QString message, qint64 level);
    QCoro::Task<ApiResult<QList<Ticket>>> fetch();
    QCoro::Task<ApiResult<PanelTicketDetail>> getDetail(qint64 id);
    QCoro::Task<ApiResult<bool>> reply(qint64 id, QString message);
    QCoro::Task<ApiResult<bool>> close(qint64 id);
};

}  // namespace app
