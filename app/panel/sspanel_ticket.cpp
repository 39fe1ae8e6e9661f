/*
 * Turns the JSON of ticket pages into plain structs. The detail reader builds on the other two: it
 * hands the head to the ticket reader and every entry of "comments" to the comment reader. Both of
 * those throw ModelReadError for a value that isn't an object, so one malformed comment fails the
 * whole detail.
 */
#include "panel/sspanel_ticket.h"

#include "panel/panel_json.h"
#include "panel/sspanel_json.h"

namespace app {

using namespace SSPanelJson;

SSPanelTicket SSPanelTicket::fromJson(const Json& object)
{
    if (!object.is_object())
        throw ModelReadError("ticket is not an object");
    SSPanelTicket ticket;
    ticket.id = strictInt(object, "id").value_or(0);
    ticket.title = strictText(object, "title").value_or(QString());
    ticket.userName = strictText(object, "user_name");
    ticket.datetime = strictInt(object, "datetime");
    // A ticket without a status counts as open (1).
    ticket.status = strictInt(object, "status").value_or(1);
    strictText(object, "user_pic");
    strictInt(object, "caozuo");
    return ticket;
}

SSPanelTicketComment SSPanelTicketComment::fromJson(const Json& object)
{
    if (!object.is_object())
        throw ModelReadError("comment is not an object");
    SSPanelTicketComment comment;
    comment.id = strictInt(object, "id");
    comment.content = strictText(object, "content");
    // The fallback key is read only when "content" gives no value; a present but empty text is
    // kept.
    if (!comment.content)
        comment.content = strictText(object, "comment");
    comment.datetime = strictInt(object, "datetime");
    if (!comment.datetime)
        comment.datetime = strictInt(object, "created_at");
    // Only true or the integer 1 marks an admin; 2, the text "1" or null leave it false without an
    // error.
    const Json& admin = member(object, "is_admin");
    comment.isAdmin = (admin.is_boolean() && admin.get<bool>()) ||
                      (admin.is_number_integer() && admin.get<qint64>() == 1);
    if (!strictText(object, "commenter_name"))
        strictText(object, "user_name");
    if (!strictText(object, "commenter_pic"))
        strictText(object, "user_pic");
    return comment;
}

SSPanelTicketDetail SSPanelTicketDetail::fromJson(const Json& object)
{
    if (!object.is_object())
        throw ModelReadError("ticket detail is not an object");
    SSPanelTicketDetail detail;
    // When "ticket" reads as null, the head fields are taken from the outer object itself; another
    // non-object type is an error.
    const Json& ticket = member(object, "ticket");
    if (ticket.is_object())
        detail.ticket = SSPanelTicket::fromJson(ticket);
    else if (ticket.is_null())
        detail.ticket = SSPanelTicket::fromJson(object);
    else
        throw ModelReadError("\"ticket\" is not an object");
    if (const Json* comments = strictList(object, "comments")) {
        for (const Json& element : *comments)
            detail.comments.append(SSPanelTicketComment::fromJson(element));
    }
    return detail;
}

}  // namespace app
