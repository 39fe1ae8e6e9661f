#pragma once

#include "panel/sspanel_ticket.h"
#include "panel/ticket.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// One row of the ticket list, the same for both panel families.
struct TicketListItem {
    qint64 id = 0;
    QString subject;
    std::optional<QString> preview;
    qint64 status = 0;  // 1 closed, anything else open
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;
    bool hasNewReply = false;

    static TicketListItem fromTicket(const Ticket& ticket);
    // userName: the signed-in user's name for the new-reply rule (none when unknown).
    static TicketListItem fromSSPanel(const SSPanelTicket& row, const std::optional<QString>& userName);

    bool isClosed() const { return status == 1; }
    // The updated time, else the created time, as "yyyy-MM-dd HH:mm" in local time; "" without either.
    QString timeText() const;
};

// One message of a ticket's conversation.
struct TicketMessage {
    QString text;
    bool mine = false;  // written by the user, else by staff
    std::optional<qint64> time;

    // "MM-dd HH:mm" in local time; "" without a time.
    QString timeText() const;
};

// One ticket with its conversation, the same for both panel families.
struct TicketDetail {
    std::optional<QString> subject;
    qint64 id = 0;
    qint64 status = 0;  // 1 closed, anything else open
    QList<TicketMessage> messages;

    static TicketDetail fromPanel(const PanelTicketDetail& detail);
    static TicketDetail fromSSPanel(const SSPanelTicketDetail& detail);

    bool isClosed() const { return status == 1; }
};

namespace TicketText {

// "已关闭" for 1, "进行中" otherwise.
QString statusText(qint64 status);
// Grey for a closed ticket, green for an open one.
QColor statusColor(qint64 status);
// A panel comment's text without its markup: tags removed, then &nbsp; &lt; &gt; &amp; replaced one
// after the other, then trimmed. An absent body gives "".
QString withoutMarkup(const std::optional<QString>& body);
// The signed-in user's name as an SSPanel ticket row names its author: the user name when present
// (also an empty one), else the e-mail; none without a user.
std::optional<QString> sspanelUserName();

}  // namespace TicketText

}  // namespace app
