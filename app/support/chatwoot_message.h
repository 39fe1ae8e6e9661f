#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace app {

// A file attached to a Chatwoot message.
struct ChatwootAttachment {
    QString fileType;  // "image", "file", ...
    QString dataUrl;
    QString thumbUrl;
    // The file's name as uploaded; none when the server gave none.
    std::optional<QString> fileName;
};

// Who wrote a Chatwoot message.
struct ChatwootSender {
    std::optional<qint64> id;
    QString name;
    QString avatarUrl;
    QString type;  // "contact", "user" (an agent), ...
};

// What one message may hold, however much a server sends: longer content is cut and ends in "…",
// further attachments are left out, longer names are cut and longer addresses dropped.
inline constexpr int kChatwootMaxContentChars = 20000;
inline constexpr int kChatwootMaxAttachments = 20;
inline constexpr int kChatwootMaxNameChars = 256;
inline constexpr int kChatwootMaxUrlChars = 4096;

// One message of a Chatwoot conversation, as the chat client delivers it.
struct ChatwootMessage {
    qint64 id = 0;
    std::optional<QString> content;
    // 0: written by the contact (our user), 1: written by an agent, others: activity and templates.
    int messageType = 0;
    // ISO-8601 date and time (a number of seconds from the server is turned into this form).
    QString createdAt;
    QList<ChatwootAttachment> attachments;
    std::optional<ChatwootSender> sender;

    bool isFromAgent() const { return messageType == 1; }
};

}  // namespace app

Q_DECLARE_METATYPE(app::ChatwootMessage)
