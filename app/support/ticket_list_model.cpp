/*
 * Serves the ticket list and one ticket's conversation to the view as two flat models. A screen
 * replaces the whole content at once through setItems or setMessages, which reset the model; rows
 * are not changed one by one. Display values such as status text, colour and time are worked out
 * from the record when the view asks for them.
 */
#include "support/ticket_list_model.h"

namespace app {

int TicketListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a row, and rows in a flat list have none.
    return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant TicketListModel::data(const QModelIndex& index, int role) const
{
    // Rejects rows outside the list and indexes of other models, so at() below gets a row that
    // exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TicketListItem& item = _items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SubjectRole: return item.subject;
    case TicketIdRole: return item.id;
    case PreviewRole: return item.preview.value_or(QString());
    case IsClosedRole: return item.isClosed();
    case StatusTextRole: return TicketText::statusText(item.status);
    case StatusColorRole: return TicketText::statusColor(item.status);
    // A closed ticket shows no mark, even when its record says there is a new reply.
    case HasNewReplyRole: return item.hasNewReply && !item.isClosed();
    case TimeTextRole: return item.timeText();
    default: return {};
    }
}

QHash<int, QByteArray> TicketListModel::roleNames() const
{
    return {{TicketIdRole, "ticketId"},       {SubjectRole, "subject"},         {PreviewRole, "preview"},
            {IsClosedRole, "isClosed"},       {StatusTextRole, "statusText"},   {StatusColorRole, "statusColor"},
            {HasNewReplyRole, "hasNewReply"}, {TimeTextRole, "timeText"}};
}

void TicketListModel::setItems(QList<TicketListItem> items)
{
    // Compared before the move, which overwrites the old size. Replacing 3 rows by 3 others resets
    // the model without countChanged.
    const bool countChanges = items.size() != _items.size();
    beginResetModel();
    _items = std::move(items);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int TicketMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_messages.size());
}

QVariant TicketMessageModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TicketMessage& message = _messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole: return message.text;
    case MineRole: return message.mine;
    case TimeTextRole: return message.timeText();
    default: return {};
    }
}

QHash<int, QByteArray> TicketMessageModel::roleNames() const
{
    return {{TextRole, "text"}, {MineRole, "mine"}, {TimeTextRole, "timeText"}};
}

void TicketMessageModel::setMessages(QList<TicketMessage> messages)
{
    const bool countChanges = messages.size() != _messages.size();
    beginResetModel();
    _messages = std::move(messages);
    endResetModel();
    // Sent after the reset has ended, so a listener that reads count gets the new number.
    if (countChanges)
        emit countChanged();
}

}  // namespace app
