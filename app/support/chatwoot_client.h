#pragma once

#include "support/chatwoot_message.h"
#include "support/chatwoot_store.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWebSocket;
class QTimer;

namespace app {

// A refusal or failure of the Chatwoot server; what() is a short text for the log ("HTTP 404",
// "请求超时"), never a reply body.
class ChatwootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString text() const { return QString::fromUtf8(what()); }
};

// Who the user is to Chatwoot. The identifier hash proves the identifier to an inbox with identity
// validation; the attributes are sent as the contact's custom attributes.
struct ChatwootContact {
    QString identifier;
    std::optional<QString> identifierHash;
    QString name;
    QString email;
    std::optional<nlohmann::ordered_json> customAttributes;
};

// What the client reports; all on the GUI thread, never after dispose().
struct ChatwootCallbacks {
    std::function<void()> onWelcome;
    std::function<void()> onTypingStarted;
    std::function<void()> onTypingStopped;
    // New agent messages, live from the event connection, oldest first: those handled in one turn of
    // the event loop come together.
    std::function<void(QList<ChatwootMessage>)> onMessagesReceived;
    // The server stored a message that this client sent with the echo id.
    std::function<void(ChatwootMessage, QString echoId)> onMessageDelivered;
    std::function<void(QList<ChatwootMessage>)> onStoredMessagesRetrieved;
    std::function<void(QList<ChatwootMessage>)> onMessagesRetrieved;
    // A failed request; a conversation the server does not know any more gives a text with "404".
    std::function<void(QString)> onError;
};

// A client of one Chatwoot API inbox for one contact and conversation: the inbox's public REST calls
// (contacts, conversations, messages) and its ActionCable event connection for live messages and the
// agent's typing. Made by create(), which makes (or takes from the store) the contact and the
// conversation. Nothing of the conversation is logged.
class ChatwootClient : public QObject {
    Q_OBJECT
public:
    struct Params {
        QString baseUrl;
        QString inboxIdentifier;
        // None: an anonymous contact.
        std::optional<ChatwootContact> contact;
        // The store keeps contact, conversation and messages on disk; otherwise in memory only.
        bool persistence = true;
        ChatwootCallbacks callbacks;
    };

    // Bound on every request and on the whole exchange of one request.
    static constexpr int kRequestTimeoutMs = 30000;
    // Live event frames larger than this are refused.
    static constexpr qint64 kMaxEventBytes = 1024 * 1024;
    // The event connection reads at most this much from its socket in one turn of the event loop, so
    // that a fast server waits for the client rather than filling its memory. Qt's reader takes a
    // frame only once all of it is read: the largest event fits.
    static constexpr qint64 kEventReadBufferBytes = kMaxEventBytes + 64 * 1024;
    // What one turn of the event loop handles of the events read: at most this many, and no more
    // after this time (at least one); the rest waits for the next turn.
    static constexpr int kMaxEventsPerTurn = 500;
    static constexpr std::chrono::milliseconds kEventTurnBudget{8};
    // Events read and waiting for their turn: beyond this many (or bytes of text) the oldest are
    // dropped. Both are above what the store keeps of a conversation, so a drop only ever takes
    // messages that newer ones would push out of it anyway.
    static constexpr int kMaxPendingEvents = 2000;
    static constexpr qint64 kMaxPendingEventBytes = 16 * 1024 * 1024;

    // Throws ChatwootError when the base URL is not http or https or the server refuses.
    static QCoro::Task<std::unique_ptr<ChatwootClient>> create(Params params);
    ~ChatwootClient() override;

    // Stored messages first (when there are any), then the server's list; failures go to onError.
    QCoro::Task<> loadMessages();
    // Sends the text; the confirmation comes through onMessageDelivered, a failure through onError.
    // Messages go out one at a time in the order they were given, so that the conversation keeps the
    // user's order: a call made while an earlier message is on its way returns at once, and its
    // message follows when the earlier ones are done.
    QCoro::Task<> sendMessage(QString text, QString echoId);
    // Forgets the stored conversation and its messages, so that the next client makes a new one.
    void clearStored();
    // Closes the event connection; no callback runs afterwards.
    void dispose();

    // Where the event connection of a server goes; unset, "<base URL>/cable" (chatwootCableUrl). Tests
    // point it at their own event server and unset it again.
    using EventUrlResolver = std::function<QUrl(const QString& baseUrl)>;
    static void setEventUrlResolver(EventUrlResolver resolver);

    bool isDisposed() const { return _disposed; }
    bool isEventConnectionUp() const { return _welcomed; }
    // Events read and not handled yet.
    int pendingEventCount() const { return static_cast<int>(_pendingEvents.size()); }
    qint64 conversationId() const { return _store.conversationId(); }

private:
    ChatwootClient(Params params, const QString& userIdentifier);
    QString inboxPath() const;
    QCoro::Task<> sendOne(QString text, QString echoId);
    QCoro::Task<nlohmann::ordered_json> request(QByteArray method, QString path,
                                                std::optional<nlohmann::ordered_json> body);
    void connectEvents();
    void onEventText(const QString& text);
    // Handles the waiting events within one turn's budget.
    void takeEvents();
    // One event; new agent messages are added to `created`, which goes out before any other callback.
    void handleEvent(const QString& text, QList<ChatwootMessage>& created);
    void deliverCreated(QList<ChatwootMessage>& created);
    void report(const QString& error);
    static EventUrlResolver& eventUrlResolver();

    QString _baseUrl;
    QString _inboxIdentifier;
    ChatwootCallbacks _callbacks;
    ChatwootStore _store;
    QWebSocket* _socket = nullptr;
    QTimer* _reconnect = nullptr;
    // Runs takeEvents() in the next turn of the event loop.
    QTimer* _eventTurn = nullptr;
    std::deque<QString> _pendingEvents;
    qint64 _pendingEventBytes = 0;
    qint64 _droppedEvents = 0;
    // Messages waiting for the one on its way (text, echo id).
    std::deque<std::pair<QString, QString>> _outbox;
    bool _sending = false;
    bool _disposed = false;
    bool _welcomed = false;
};

// http(s)://host/path -> ws(s)://host/path/cable; empty when the base is neither http nor https.
QUrl chatwootCableUrl(const QString& baseUrl);

}  // namespace app
