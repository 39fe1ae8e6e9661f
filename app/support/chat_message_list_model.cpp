#include "support/chat_message_list_model.h"

#include "platform/clock.h"

#include <QVariantMap>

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
    beginResetModel();
    _items = std::move(items);
    endResetModel();
    emit countChanged();
}

void ChatMessageListModel::appendBatched(ChatMessageItem item)
{
    _waiting.append(std::move(item));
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
    flushBatch();
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    _items.append(std::move(item));
    endInsertRows();
    emit countChanged();
}

}  // namespace app
