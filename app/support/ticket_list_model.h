#pragma once

#include "support/ticket_records.h"

#include <QAbstractListModel>
#include <QList>

namespace app {

// The rows of the ticket list for the view. Roles: ticketId, subject, preview ("" when none),
// isClosed, statusText, statusColor, hasNewReply (shown only for open tickets), timeText.
class TicketListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TicketIdRole = Qt::UserRole + 1, SubjectRole, PreviewRole, IsClosedRole, StatusTextRole,
                StatusColorRole, HasNewReplyRole, TimeTextRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_items.size()); }
    const QList<TicketListItem>& items() const { return _items; }
    void setItems(QList<TicketListItem> items);

signals:
    void countChanged();

private:
    QList<TicketListItem> _items;
};

// The messages of one ticket for the view. Roles: text, mine, timeText.
class TicketMessageModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1, MineRole, TimeTextRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_messages.size()); }
    const QList<TicketMessage>& messages() const { return _messages; }
    void setMessages(QList<TicketMessage> messages);

signals:
    void countChanged();

private:
    QList<TicketMessage> _messages;
};

}  // namespace app
