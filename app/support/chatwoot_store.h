#pragma once

#include "support/chatwoot_message.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {

class ClockTimer;

// What the Chatwoot client keeps of one user's conversation: the contact the server made for it,
// the conversation and its messages. One file per server, inbox and user, in a private folder below
// the application data; without persistence it lives in memory only. Everything is cleared at logout.
//
// The file stays readable: each message takes at most kMaxStoredMessageBytes of it (a longer one is
// kept cut), and the oldest messages give way so that the whole stays within kMaxStoredBytes, below
// what load() accepts. Changes of the messages are written together, kSaveDelay after the first of
// them (a burst of messages makes one write), and at the latest when the store is flushed: at
// dispose of its client, at its end and at the end of the process. Contact and conversation are
// written at once.
//
// The delayed write of the messages (up to kMaxStoredBytes) is made off the GUI thread, and so is
// its copy of them: the store hands its writer the changes since the last write (messages added,
// replaced, dropped), and the writer brings its own copy of the messages up to date with them, turns
// it into JSON and writes the file, one write at a time and in order; changes handed over while a
// write runs are written together by the next one. flush() and the immediate writes wait for a
// running write and then write on the calling thread. clearAll() waits for a running write, and a
// write handed over before it writes nothing.
class ChatwootStore {
public:
    // The most messages kept (the newest).
    static constexpr int kMaxMessages = 500;
    // The most one stored message may take of the file.
    static constexpr qint64 kMaxStoredMessageBytes = 64 * 1024;
    // The most the messages may take of the file together.
    static constexpr qint64 kMaxStoredBytes = 12 * 1024 * 1024;
    // The largest file load() reads.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // How long changes of the messages gather before they are written.
    static constexpr std::chrono::milliseconds kSaveDelay{1000};

    ChatwootStore(QString baseUrl, QString inboxIdentifier, QString userIdentifier, bool persistent);
    ~ChatwootStore();
    ChatwootStore(const ChatwootStore&) = delete;
    ChatwootStore& operator=(const ChatwootStore&) = delete;

    std::optional<QString> sourceId() const { return _sourceId; }
    std::optional<QString> pubsubToken() const { return _pubsubToken; }
    qint64 conversationId() const { return _conversationId; }
    const QList<ChatwootMessage>& messages() const { return _messages; }

    void setContact(QString sourceId, QString pubsubToken);
    void setConversation(qint64 id);
    void setMessages(QList<ChatwootMessage> messages);
    // Adds the message, or replaces the stored one with the same id.
    void addMessage(const ChatwootMessage& message);
    // The same for each message in order, with one eviction and one save for all.
    void addMessages(const QList<ChatwootMessage>& messages);
    // Forgets the conversation and the messages (the contact stays).
    void clearConversation();

    // Writes what is waiting now, and waits for a write that is running.
    void flush();
    // True while changes wait for their write or a write is running.
    bool hasPendingWrite() const;

    // The file of this server, inbox and user (empty without persistence).
    QString filePath() const { return _path; }

    // The message as it is kept: cut to kMaxStoredMessageBytes of the file.
    static ChatwootMessage storedForm(ChatwootMessage message);

    // The folder of every stored conversation.
    static QString folder();
    // Removes every stored conversation of every user; stores made before write nothing any more.
    static void clearAll();

    // For tests: called on the writer's thread before each write made off the calling thread.
    static void setBeforeBackgroundWriteForTests(std::function<void()> hook);

    struct Snapshot;
    struct Change;
    class Writer;

private:
    void load();
    // Writes at once on this thread (after a running write).
    void save();
    // Hands the messages to the writer.
    void saveInBackground();
    Snapshot snapshot() const;
    void scheduleSave();
    // Drops the oldest messages beyond the count and the bytes allowed.
    void evict();

    QString _path;
    std::optional<QString> _sourceId;
    std::optional<QString> _pubsubToken;
    qint64 _conversationId = 0;
    QList<ChatwootMessage> _messages;
    // What each message takes of the file, in the order of _messages, and their sum.
    std::vector<qint64> _messageBytes;
    // What changed of the messages since they were last handed to the writer.
    std::vector<Change> _changes;
    qint64 _storedBytes = 0;
    bool _dirty = false;
    // The clearAll() count when the store was made.
    quint64 _generation = 0;
    std::unique_ptr<ClockTimer> _saveTimer;
    std::shared_ptr<Writer> _writer;
};

}  // namespace app
