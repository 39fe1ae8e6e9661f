/*
 * Reads tickets and their conversations from JSON. The key "message" carries either a plain text
 * or a list of messages, and both readers of a ticket deal with that.
 */
#include "panel/ticket.h"

namespace app {

using namespace PanelJson;

Ticket Ticket::fromJson(const Json& object)
{
    requireObject(object, "ticket");
    Ticket ticket;
    ticket.id = integer(object, "id");
    ticket.subject = text(object, "subject").value_or(QString());
    const Json& message = member(object, "message");
    // A text is taken as it is; for a list, the first entry's text stands in as the ticket's
    // message. With an empty list or another type it stays unset.
    if (message.is_string()) {
        ticket.message = toQString(message.get<std::string>());
    } else if (message.is_array() && !message.empty() && message.front().is_object()
               && !member(message.front(), "message").is_null()) {
        ticket.message = text(message.front(), "message");
    }
    ticket.status = integer(object, "status");
    ticket.createdAt = integer(object, "created_at");
    ticket.updatedAt = integer(object, "updated_at");
    integer(object, "level");
    integer(object, "reply_status");
    return ticket;
}

PanelTicketMessage PanelTicketMessage::fromJson(const Json& object)
{
    requireObject(object, "ticket message");
    PanelTicketMessage message;
    message.id = integer(object, "id");
    message.message = text(object, "message");
    message.isMe = flag(member(object, "is_me"));
    message.createdAt = integer(object, "created_at");
    integer(object, "ticket_id");
    return message;
}

PanelTicketDetail PanelTicketDetail::fromJson(const Json& object)
{
    PanelTicketDetail detail;
    // The same object is read twice: first for the head, then for the full list, so the first
    // message appears in both. A plain text "message" leaves the list empty.
    detail.ticket = Ticket::fromJson(object);
    const Json& messages = member(object, "message");
    if (messages.is_array()) {
        for (const Json& element : messages)
            detail.messages.append(PanelTicketMessage::fromJson(element));
    }
    return detail;
}

}  // namespace app
