#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// A V2Board-style support ticket: a row of the list or the head of a conversation.
struct Ticket {
    std::optional<qint64> id;
    QString subject;
    std::optional<QString> message;
    std::optional<qint64> status;  // 1: closed; anything else open
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;

    static Ticket fromJson(const PanelJson::Json& object);
    bool isClosed() const { return status && *status == 1; }
};

// One message of a ticket's conversation.
struct PanelTicketMessage {
    std::optional<qint64> id;
    std::optional<QString> message;
    bool isMe = false;
    std::optional<qint64> createdAt;

    static PanelTicketMessage fromJson(const PanelJson::Json& object);
};

// A ticket with its conversation.
struct PanelTicketDetail {
    Ticket ticket;
    QList<PanelTicketMessage> messages;

    static PanelTicketDetail fromJson(const PanelJson::Json& object);
};

}  // namespace app
