#pragma once

#include "config/app_config_service.h"
#include "panel/api_registry.h"
#include "panel/sspanel_metron_ticket_api.h"
#include "panel/ticket_api.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// What a ticket request came to on either panel family: whether the panel took it, and its message.
struct TicketRequestOutcome {
    bool success = false;
    std::optional<QString> message;

    // The panel's message, or `fallback` when it gives none.
    QString messageOr(const QString& fallback) const { return message && !message->isEmpty() ? *message : fallback; }
};

// Sends one ticket request to the panel family in use: `sspanel(SSPanelMetronTicketApi&)` on an
// SSPanel Metron panel, `panel(TicketApi&)` on the others. Each gives the task of its request.
template <typename SSPanelRequest, typename PanelRequest>
QCoro::Task<TicketRequestOutcome> sendTicketRequest(SSPanelRequest sspanel, PanelRequest panel)
{
    if (AppConfigService::instance().isSSPanelMetron()) {
        SSPanelMetronTicketApi api;
        const auto result = co_await sspanel(api);
        co_return TicketRequestOutcome{result.success, result.message};
    }
    const auto result = co_await panel(ApiRegistry::instance().ticketApi());
    co_return TicketRequestOutcome{result.success, result.message};
}

}  // namespace app
