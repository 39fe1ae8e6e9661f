#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace app {

class ClockTimer;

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
// changes, the date header to show before it ("今天", "昨天", else "yyyy-MM-dd"). It holds the newest
// kMaxItems messages at most: older ones give way (the conversation's store keeps more of them).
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

    // How long messages that arrive in a burst gather before they are inserted together.
    static constexpr std::chrono::milliseconds kBatchDelay{100};
    // The most messages held (the newest).
    static constexpr int kMaxItems = 200;

    explicit ChatMessageListModel(QObject* parent = nullptr);
    ~ChatMessageListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_items.size()); }
    const QList<ChatMessageItem>& items() const { return _items; }
    // Replaces every item; messages still waiting for their batch are dropped.
    void setItems(QList<ChatMessageItem> items);
    // Appends at once (after the messages waiting for their batch).
    void append(ChatMessageItem item);
    // Appends with the next batch: every message given within kBatchDelay is inserted in one step,
    // and batchAppended follows.
    void appendBatched(ChatMessageItem item);
    // Inserts the waiting messages now.
    void flushBatch();
    int waitingCount() const { return static_cast<int>(_waiting.size()); }
    const QList<ChatMessageItem>& waitingItems() const { return _waiting; }
    void clear() { setItems({}); }

    // "今天", "昨天" or "yyyy-MM-dd" for a local time, measured against the process clock.
    static QString dateHeaderText(const QDateTime& time);

signals:
    void countChanged();
    // A batch of messages was inserted at the end.
    void batchAppended();

private:
    // Removes the oldest rows so that `adding` more fit within kMaxItems.
    void makeRoom(qsizetype adding);

    QList<ChatMessageItem> _items;
    QList<ChatMessageItem> _waiting;
    std::unique_ptr<ClockTimer> _batchTimer;
};

}  // namespace app
