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
    // A new agent message, live from the event connection.
    std::function<void(ChatwootMessage)> onMessageReceived;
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
    qint64 conversationId() const { return _store.conversationId(); }

private:
    ChatwootClient(Params params, const QString& userIdentifier);
    QString inboxPath() const;
    QCoro::Task<> sendOne(QString text, QString echoId);
    QCoro::Task<nlohmann::ordered_json> request(QByteArray method, QString path,
                                                std::optional<nlohmann::ordered_json> body);
    void connectEvents();
    void onEventText(const QString& text);
    void report(const QString& error);
    static EventUrlResolver& eventUrlResolver();

    QString _baseUrl;
    QString _inboxIdentifier;
    ChatwootCallbacks _callbacks;
    ChatwootStore _store;
    QWebSocket* _socket = nullptr;
    QTimer* _reconnect = nullptr;
    // Messages waiting for the one on its way (text, echo id).
    std::deque<std::pair<QString, QString>> _outbox;
    bool _sending = false;
    bool _disposed = false;
    bool _welcomed = false;
};

// http(s)://host/path -> ws(s)://host/path/cable; empty when the base is neither http nor https.
QUrl chatwootCableUrl(const QString& baseUrl);

}  // namespace app
