/*
 * Converts the records of both panel families into shared row, detail and message types, and makes
 * their display texts. SSPanel uses status 0 for closed, so its converters turn the value round
 * and later code can rely on 1 meaning closed.
 */
#include "support/ticket_records.h"

#include "state/user_provider.h"
#include "ui/date_format.h"

#include <QDateTime>
#include <QRegularExpression>

namespace app {

TicketListItem TicketListItem::fromTicket(const Ticket& ticket)
{
    TicketListItem item;
    item.id = ticket.id.value_or(0);
    item.subject = ticket.subject;
    item.preview = ticket.message;
    // A missing status becomes 0 and so reads as open.
    item.status = ticket.status.value_or(0);
    item.createdAt = ticket.createdAt;
    item.updatedAt = ticket.updatedAt;
    return item;
}

TicketListItem TicketListItem::fromSSPanel(const SSPanelTicket& row, const std::optional<QString>& userName)
{
    TicketListItem item;
    item.id = row.id;
    item.subject = row.title;
    // 0 becomes 1 (closed); any other value, such as 1 or 2, becomes 0 (open).
    item.status = row.status == 0 ? 1 : 0;
    item.createdAt = row.datetime;
    // The row has a single time, which fills both fields.
    item.updatedAt = row.datetime;
    // A row counts as new when its name differs from the user's: "support" against "alice" does,
    // "alice" against "alice" does not. If either name is missing or empty nothing can be
    // compared, and the result is false.
    item.hasNewReply = row.userName && !row.userName->isEmpty() && userName && !userName->isEmpty()
                       && *row.userName != *userName;
    return item;
}

QString TicketListItem::timeText() const
{
    QString text = updatedAt ? formatUnixDate(*updatedAt) : QString();
    // The created time also steps in when the updated time is present but formats to an empty
    // text.
    if (text.isEmpty() && createdAt)
        text = formatUnixDate(*createdAt);
    return text;
}

QString TicketMessage::timeText() const
{
    if (!time)
        return {};
    return QDateTime::fromSecsSinceEpoch(*time).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

TicketDetail TicketDetail::fromPanel(const PanelTicketDetail& detail)
{
    TicketDetail ticket;
    ticket.subject = detail.ticket.subject;
    ticket.id = detail.ticket.id.value_or(0);
    ticket.status = detail.ticket.status.value_or(0);
    for (const PanelTicketMessage& message : detail.messages)
        ticket.messages.append({message.message.value_or(QString()), message.isMe, message.createdAt});
    return ticket;
}

TicketDetail TicketDetail::fromSSPanel(const SSPanelTicketDetail& detail)
{
    TicketDetail ticket;
    ticket.subject = detail.ticket.title;
    ticket.id = detail.ticket.id;
    ticket.status = detail.ticket.status == 0 ? 1 : 0;
    // SSPanel marks staff comments, so the user's own are those without that mark.
    for (const SSPanelTicketComment& comment : detail.comments)
        ticket.messages.append({TicketText::withoutMarkup(comment.content), !comment.isAdmin, comment.datetime});
    return ticket;
}

namespace TicketText {

QString statusText(qint64 status)
{
    return status == 1 ? QStringLiteral("已关闭") : QStringLiteral("进行中");
}

QColor statusColor(qint64 status)
{
    return status == 1 ? QColor(0x6B, 0x72, 0x80) : QColor(0x10, 0xB9, 0x81);
}

QString withoutMarkup(const std::optional<QString>& body)
{
    if (!body)
        return {};
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = *body;
    // Tags go before the entities are decoded; otherwise an escaped "&lt;b&gt;" would turn into a
    // tag and be removed instead of shown as text. A "<" with no ">" after it stays.
    text.remove(tag);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // Comes last so that nothing is decoded twice: "&amp;lt;" ends as "&lt;" and not as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.trimmed();
}

std::optional<QString> sspanelUserName()
{
    const std::optional<User>& user = UserProvider::instance().user();
    if (!user)
        return std::nullopt;
    // With an empty user name fromSSPanel marks no row as new, since the e-mail does not take its
    // place.
    if (user->username)
        return *user->username;
    return user->email;
}

}  // namespace TicketText

}  // namespace app
