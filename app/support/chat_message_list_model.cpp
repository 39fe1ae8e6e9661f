#include "support/chat_message_list_model.h"

#include "platform/clock.h"

#include <QVariantMap>

namespace app {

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
    beginResetModel();
    _items = std::move(items);
    endResetModel();
    emit countChanged();
}

void ChatMessageListModel::append(ChatMessageItem item)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    _items.append(std::move(item));
    endInsertRows();
    emit countChanged();
}

}  // namespace app
