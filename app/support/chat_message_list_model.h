#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// A file of a chat message that the page shows: an image or a file, by its http(s) address.
struct ChatAttachment {
    QString fileType;  // "image" or "file"
    QString dataUrl;
    std::optional<QString> fileName;
};

// One message on the chat page. A message typed here has no id until the server confirms it and
// carries the echo id it was sent with.
struct ChatMessageItem {
    std::optional<qint64> id;
    std::optional<QString> content;
    bool isFromUser = true;
    std::optional<QString> echoId;
    QDateTime createdAt;
    QList<ChatAttachment> attachments;
};

// The chat page's messages, oldest first, each with its time label and, where the local date
// changes, the date header to show before it ("今天", "昨天", else "yyyy-MM-dd").
class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        ContentRole,
        IsFromUserRole,
        EchoIdRole,
        TimeTextRole,
        DateHeaderRole,
        AttachmentsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_items.size()); }
    const QList<ChatMessageItem>& items() const { return _items; }
    void setItems(QList<ChatMessageItem> items);
    void append(ChatMessageItem item);
    void clear() { setItems({}); }

    // "今天", "昨天" or "yyyy-MM-dd" for a local time, measured against the process clock.
    static QString dateHeaderText(const QDateTime& time);

signals:
    void countChanged();

private:
    QList<ChatMessageItem> _items;
};

}  // namespace app
