#pragma once

#include "support/chatwoot_message.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// What the Chatwoot client keeps of one user's conversation: the contact the server made for it,
// the conversation and its messages. One file per server, inbox and user, in a private folder below
// the application data; without persistence it lives in memory only. Everything is cleared at logout.
class ChatwootStore {
public:
    // The most messages kept (the newest).
    static constexpr int kMaxMessages = 500;

    ChatwootStore(QString baseUrl, QString inboxIdentifier, QString userIdentifier, bool persistent);

    std::optional<QString> sourceId() const { return _sourceId; }
    std::optional<QString> pubsubToken() const { return _pubsubToken; }
    qint64 conversationId() const { return _conversationId; }
    const QList<ChatwootMessage>& messages() const { return _messages; }

    void setContact(QString sourceId, QString pubsubToken);
    void setConversation(qint64 id);
    void setMessages(QList<ChatwootMessage> messages);
    // Adds the message, or replaces the stored one with the same id.
    void addMessage(const ChatwootMessage& message);
    // Forgets the conversation and the messages (the contact stays).
    void clearConversation();

    // The file of this server, inbox and user (empty without persistence).
    QString filePath() const { return _path; }

    // The folder of every stored conversation.
    static QString folder();
    // Removes every stored conversation of every user.
    static void clearAll();

private:
    void load();
    void save() const;

    QString _path;
    std::optional<QString> _sourceId;
    std::optional<QString> _pubsubToken;
    qint64 _conversationId = 0;
    QList<ChatwootMessage> _messages;
};

}  // namespace app
