#pragma once

#include "fakes/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace app::test {

// A Chatwoot server on loopback: the public API of one inbox (contacts, conversations, messages) and
// the ActionCable event connection on "/cable". Agent messages and typing are pushed by the test;
// every request is recorded by the HTTP server underneath.
class FakeChatwootServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit FakeChatwootServer(QString inboxIdentifier = QStringLiteral("inbox-1"), QObject* parent = nullptr);
    ~FakeChatwootServer() override;

    QString baseUrl() const { return http.baseUrl(); }
    // The event connection (ActionCable) listens on a loopback port of its own, and on "/cable" of
    // baseUrl() as a real server does.
    QUrl cableUrl() const;
    QString inbox() const { return inboxIdentifier; }
    FakeHttpServer& server() { return http; }

    // The contact bodies posted, in order.
    const QList<Json>& contacts() const { return postedContacts; }
    // Messages of a conversation, oldest first (created-at in seconds).
    Json messagesOf(qint64 conversation) const;
    qint64 lastConversation() const { return nextConversation - 1; }
    int conversationCount() const { return static_cast<int>(conversations.size()); }

    // Adds a message to a conversation without telling anyone (history).
    Json addMessage(qint64 conversation, const QString& content, int messageType, qint64 createdAt,
                    Json attachments = Json::array());
    // Adds an agent message and sends it over every subscribed event connection.
    Json pushAgentMessage(qint64 conversation, const QString& content, qint64 createdAt,
                          Json attachments = Json::array());
    void pushTyping(qint64 conversation, bool on);
    // A hostile server: sends `count` agent messages (ids from `firstId` on) over every subscribed
    // event connection at once, as fast as the socket takes them, without keeping them in the
    // conversation's history.
    void floodAgentMessages(qint64 conversation, int count, qint64 firstId, const QString& content);
    // The server forgets the conversation: its messages answer 404 from now on.
    void dropConversation(qint64 conversation);

    // Refuse contacts with this status (0: accept).
    int refuseContactsWith = 0;
    // With a key, a contact must carry the matching identifier hash, else 401.
    QString identityKey;
    // Refuse new messages with this status (0: accept).
    int refuseMessagesWith = 0;
    // Never answer a request for the messages.
    bool hangMessages = false;
    // Do not greet new event connections.
    bool silentCable = false;

    int subscribedSockets() const;
    // The size in bytes (UTF-8) of the last event sent over an event connection.
    qint64 lastEventBytes = 0;

signals:
    void subscribed();

private:
    FakeResponse handleInbox(const RecordedRequest& request);
    void broadcast(const Json& message);

    void accept(std::unique_ptr<QWebSocket> socket);

    FakeHttpServer http;
    std::unique_ptr<QWebSocketServer> cable;
    QString inboxIdentifier;
    QList<Json> postedContacts;
    std::map<qint64, Json> conversations;  // id -> list of messages
    qint64 nextConversation = 101;
    qint64 nextMessage = 1001;
    int nextContact = 1;
    struct Socket {
        std::unique_ptr<QWebSocket> socket;
        bool subscribed = false;
        QString token;
    };
    std::vector<std::unique_ptr<Socket>> sockets;
};

}  // namespace app::test
