/*
 * Holds the rows of the chat list and tells the view about changes to them. Messages come in
 * through append at once, or through appendBatched, which gathers them in _waiting until a
 * one-shot timer calls flushBatch. Both paths call makeRoom before they insert, so the list stays
 * within kMaxItems; setItems replaces the list and drops the waiting messages. Date headers are
 * not stored: data works them out from a row and the one before it.
 */
#include "support/chat_message_list_model.h"

#include "platform/clock.h"

#include <QVariantMap>

#include <algorithm>

namespace app {

ChatMessageListModel::ChatMessageListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ChatMessageListModel::~ChatMessageListModel() = default;

int ChatMessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QString ChatMessageListModel::dateHeaderText(const QDateTime& time)
{
    const QDateTime now = Clock::instance().now().toLocalTime();
    const QDate date = time.toLocalTime().date();
    if (date == now.date())
        return QStringLiteral("今天");
    if (date == now.addSecs(-24 * 3600).date())
        return QStringLiteral("昨天");
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessageItem& item = _items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id ? QVariant(*item.id) : QVariant();
    case ContentRole:
    case Qt::DisplayRole:
        return item.content.value_or(QString());
    case IsFromUserRole:
        return item.isFromUser;
    case EchoIdRole:
        return item.echoId.value_or(QString());
    case TimeTextRole:
        return item.createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    case DateHeaderRole: {
        const QDate date = item.createdAt.toLocalTime().date();
        // Row 0 gets a header, and so does a row whose local date differs from the row before it:
        // rows dated 1st, 1st, 2nd have headers on rows 0 and 2.
        if (index.row() > 0 && _items.at(index.row() - 1).createdAt.toLocalTime().date() == date)
            return QString();
        return dateHeaderText(item.createdAt);
    }
    case AttachmentsRole: {
        QVariantList list;
        for (const ChatAttachment& attachment : item.attachments) {
            list.append(QVariantMap{
                {QStringLiteral("fileType"), attachment.fileType},
                {QStringLiteral("dataUrl"), attachment.dataUrl},
                {QStringLiteral("fileName"), attachment.fileName.value_or(QStringLiteral("附件"))},
            });
        }
        return list;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {
        {ItemIdRole, "itemId"},       {ContentRole, "content"},       {IsFromUserRole, "isFromUser"},
        {EchoIdRole, "echoId"},       {TimeTextRole, "timeText"},     {DateHeaderRole, "dateHeader"},
        {AttachmentsRole, "attachments"},
    };
}

void ChatMessageListModel::setItems(QList<ChatMessageItem> items)
{
    _waiting.clear();
    _batchTimer.reset();
    // The newest items are at the end, so the surplus goes from the front: of 230 items the first
    // 30 are dropped.
    if (items.size() > kMaxItems)
        items.remove(0, items.size() - kMaxItems);
    beginResetModel();
    _items = std::move(items);
    endResetModel();
    emit countChanged();
}

void ChatMessageListModel::appendBatched(ChatMessageItem item)
{
    _waiting.append(std::move(item));
    if (_waiting.size() > kMaxItems)
        _waiting.removeFirst();
    // A running timer keeps its deadline, so later messages join the batch without putting it off.
    if (_batchTimer && _batchTimer->isActive())
        return;
    // Made from the process clock of the moment, so that tests can move it.
    _batchTimer = Clock::instance().createTimer();
    connect(_batchTimer.get(), &ClockTimer::timeout, this, &ChatMessageListModel::flushBatch);
    _batchTimer->start(kBatchDelay, true);
}

void ChatMessageListModel::flushBatch()
{
    if (_batchTimer)
        _batchTimer->stop();
    if (_waiting.isEmpty())
        return;
    makeRoom(_waiting.size());
    // The first new row is read after makeRoom, because removing old rows lowers the count.
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(_waiting.size()) - 1);
    _items.append(std::move(_waiting));
    _waiting.clear();
    endInsertRows();
    emit countChanged();
    emit batchAppended();
}

void ChatMessageListModel::append(ChatMessageItem item)
{
    // The waiting messages came earlier, so they go in first; otherwise this item would stand
    // before them.
    flushBatch();
    makeRoom(1);
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    _items.append(std::move(item));
    endInsertRows();
    emit countChanged();
}

void ChatMessageListModel::makeRoom(qsizetype adding)
{
    // With 195 rows and 10 to add, 195 + 10 - 200 = 5, so rows 0 to 4 go. The cap below covers an
    // excess larger than the list.
    const qsizetype excess = _items.size() + adding - kMaxItems;
    if (excess <= 0 || _items.isEmpty())
        return;
    const int last = static_cast<int>(std::min(excess, _items.size())) - 1;
    beginRemoveRows(QModelIndex(), 0, last);
    _items.remove(0, last + 1);
    endRemoveRows();
    // The new first message shows its date header.
    if (!_items.isEmpty())
        emit dataChanged(index(0), index(0), {DateHeaderRole});
    emit countChanged();
}

}  // namespace app
