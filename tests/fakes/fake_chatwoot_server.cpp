/*
 * Plays a Chatwoot server with an HTTP inbox API and a WebSocket event channel. Requests below the
 * inbox prefix go to handleInbox(), which creates contacts and conversations and reads or adds
 * messages. WebSocket clients come in through a server of their own or through the HTTP port, and
 * both paths end in accept(), which waits for a subscribe command. The push and flood methods send
 * events through broadcast() to the subscribed sockets. Message history lives in conversations,
 * shared by the HTTP side and the methods that tests call.
 */
#include "fakes/fake_chatwoot_server.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QWebSocket>
#include <QWebSocketServer>

namespace app::test {

// In the body the name inboxIdentifier means the parameter, which has already been moved from.
// Code added there that needs the value must read it through this.
FakeChatwootServer::FakeChatwootServer(QString inboxIdentifier, QObject* parent)
    : QObject(parent)
    , inboxIdentifier(std::move(inboxIdentifier))
{
    http.start();
    http.route(QStringLiteral("GET"), QStringLiteral("/api"), FakeResponse::json(Json{{"version", "3.0.0"}}));
    // handleInbox() looks at the method itself, so reading and posting share this one route.
    http.routePrefix(QStringLiteral("*"), QStringLiteral("/public/api/v1/inboxes/"),
                     [this](const RecordedRequest& request) { return handleInbox(request); });
    cable = std::make_unique<QWebSocketServer>(QStringLiteral("fake-chatwoot"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, so several fakes can run side by side. cableUrl()
    // reads the chosen port back and is useful only after this call.
    cable->listen(QHostAddress::LocalHost, 0);
    connect(cable.get(), &QWebSocketServer::newConnection, this, [this] {
        // Drains the queue, since more than one connection may be waiting by the time the slot
        // runs. Qt makes each socket a child of the server as well, so the unique_ptr has to
        // delete it before cable is destroyed.
        while (cable->hasPendingConnections())
            accept(std::unique_ptr<QWebSocket>(cable->nextPendingConnection()));
    });
    // As on a real Chatwoot server, the event connection is also served at "/cable" of the API's own
    // address, which is where a client that is given only the base address connects.
    connect(&http, &FakeHttpServer::newWebSocketConnection, this, [this] {
        while (http.hasPendingWebSocketConnections())
            accept(http.nextPendingWebSocketConnection());
    });
}

QUrl FakeChatwootServer::cableUrl() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/cable").arg(cable->serverPort()));
}

// Takes over the socket and keeps it in sockets together with its subscription state. Until the
// client subscribes, broadcast() passes it over.
void FakeChatwootServer::accept(std::unique_ptr<QWebSocket> socket)
{
    auto entry = std::make_unique<Socket>();
    entry->socket = std::move(socket);
    // The handler below keeps this pointer. It stays valid when the list grows, because the list
    // holds unique_ptrs and the Socket itself does not move.
    Socket* raw = entry.get();
    // A Chatwoot server (ActionCable) sends each event in one frame. Qt splits a message into frames
    // of 512 KiB by default, at any byte, and Qt 6.4's reader refuses a frame that ends inside a
    // character ("Invalid UTF-8 code encountered", close code 1007), so a large event in Chinese would
    // never arrive from this fake although it would from the real server.
    raw->socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    connect(raw->socket.get(), &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) {
        // With exceptions switched off, malformed text yields a discarded value, which is not an
        // object, so the next check ignores it.
        const Json command = Json::parse(text.toStdString(), nullptr, false);
        if (!command.is_object() || command.value("command", "") != "subscribe")
            return;
        // The identifier is JSON text inside a JSON string and needs a second parse. An inner text
        // of {"pubsub_token":"token-4"} stores "token-4" as this socket's token.
        const Json identifier = Json::parse(command.value("identifier", std::string()), nullptr, false);
        raw->subscribed = true;
        raw->token = QString::fromStdString(identifier.value("pubsub_token", std::string()));
        // The identifier goes back as the exact string received, so the client can match the
        // confirmation to its request.
        Json confirm{{"identifier", command.value("identifier", std::string())}, {"type", "confirm_subscription"}};
        raw->socket->sendTextMessage(QString::fromStdString(confirm.dump()));
        emit subscribed();
    });
    // A silent cable withholds just this greeting; a subscribe command is still handled and
    // confirmed.
    if (!silentCable)
        raw->socket->sendTextMessage(QStringLiteral("{\"type\":\"welcome\"}"));
    sockets.push_back(std::move(entry));
}

FakeChatwootServer::~FakeChatwootServer()
{
    // Signals are cut before the abort, so that closing a socket cannot call back into an object
    // that is being destroyed.
    for (auto& entry : sockets) {
        entry->socket->disconnect(this);
        entry->socket->abort();
    }
}

// Entries stay in the list after their client has gone, so the subscribed flag alone would count
// dead connections too.
int FakeChatwootServer::subscribedSockets() const
{
    int count = 0;
    for (const auto& entry : sockets) {
        if (entry->subscribed && entry->socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

// Returns a copy, and an empty array for an unknown conversation. Using find() avoids creating
// that conversation as a side effect, which would turn later 404 replies into successes.
FakeChatwootServer::Json FakeChatwootServer::messagesOf(qint64 conversation) const
{
    const auto it = conversations.find(conversation);
    return it == conversations.end() ? Json::array() : it->second;
}

// Stores the message without sending an event. Type 1 is written as coming from the agent, with
// sender id 7 and type "user"; other types come from the contact with id 3.
FakeChatwootServer::Json FakeChatwootServer::addMessage(qint64 conversation, const QString& content, int messageType,
                                                        qint64 createdAt, Json attachments)
{
    Json message{{"id", nextMessage++},
                 {"content", content.toStdString()},
                 {"message_type", messageType},
                 {"content_type", "text"},
                 {"created_at", createdAt},
                 {"conversation_id", conversation},
                 {"attachments", std::move(attachments)},
                 {"sender", Json{{"id", messageType == 1 ? 7 : 3}, {"name", messageType == 1 ? "客服小王" : "用户"},
                                 {"type", messageType == 1 ? "user" : "contact"}}}};
    // Creates the conversation if it does not exist yet, so a test can fill a history before a
    // client opens it. The caller gets a copy, and changes to that copy do not reach the history.
    conversations[conversation].push_back(message);
    return message;
}

// The message is stored before the event goes out, so a client that reacts by fetching the history
// finds it there.
FakeChatwootServer::Json FakeChatwootServer::pushAgentMessage(qint64 conversation, const QString& content,
                                                              qint64 createdAt, Json attachments)
{
    Json message = addMessage(conversation, content, 1, createdAt, std::move(attachments));
    broadcast(Json{{"event", "message.created"}, {"data", message}});
    return message;
}

void FakeChatwootServer::pushTyping(qint64 conversation, bool on)
{
    broadcast(Json{{"event", on ? "conversation.typing_on" : "conversation.typing_off"},
                   {"data", Json{{"conversation", Json{{"id", conversation}}}, {"is_private", false}}}});
}

// These messages go out as events and are not added to the history, so a later GET does not list
// them. Ids come from firstId and leave nextMessage alone. With firstId 1000, count 3 and content
// "hi", the texts are "1000 hi", "1001 hi" and "1002 hi", all with the same timestamp.
void FakeChatwootServer::floodAgentMessages(qint64 conversation, int count, qint64 firstId, const QString& content)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        Json message{{"id", firstId + i},
                     {"content", (QString::number(firstId + i) + QLatin1Char(' ') + content).toStdString()},
                     {"message_type", 1},
                     {"created_at", now},
                     {"conversation_id", conversation},
                     {"private", false},
                     {"sender", Json{{"id", 7}, {"name", "客服小王"}, {"type", "user"}}}};
        broadcast(Json{{"event", "message.created"}, {"data", std::move(message)}});
    }
}

// Afterwards reading or posting messages there gets a 404, until something such as addMessage()
// creates the conversation again.
void FakeChatwootServer::dropConversation(qint64 conversation)
{
    conversations.erase(conversation);
}

// Events are not filtered by conversation or contact: each subscribed socket gets them, in a frame
// that carries its own token.
void FakeChatwootServer::broadcast(const Json& message)
{
    for (const auto& entry : sockets) {
        if (!entry->subscribed)
            continue;
        Json frame{{"identifier", Json{{"channel", "RoomChannel"}, {"pubsub_token", entry->token.toStdString()}}.dump()},
                   {"message", message}};
        const std::string text = frame.dump();
        // Counts UTF-8 bytes of the whole frame, wrapper included, so a Chinese character usually
        // adds three. The value stays unchanged when no socket is subscribed.
        lastEventBytes = static_cast<qint64>(text.size());
        entry->socket->sendTextMessage(QString::fromStdString(text));
    }
}

FakeResponse FakeChatwootServer::handleInbox(const RecordedRequest& request)
{
    // /public/api/v1/inboxes/<inbox>/contacts[/<source>/conversations[/<id>/messages]]
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The size test must come first, because at() requires a valid index. For
    // "/public/api/v1/inboxes/abc/contacts" there are six parts, with "abc" at index 4 and
    // "contacts" at index 5.
    if (parts.size() < 6 || parts.at(4) != inboxIdentifier || parts.at(5) != QLatin1String("contacts"))
        return FakeResponse::withStatus(404);
    if (parts.size() == 6 && request.method == QLatin1String("POST")) {
        // Zero means contacts are accepted. A refusal returns before the contact is recorded or a
        // number is used up.
        if (refuseContactsWith != 0)
            return FakeResponse::json(Json{{"error", "refused"}}, refuseContactsWith);
        const Json body = request.json();
        if (!identityKey.isEmpty()) {
            // The expected value is the HMAC-SHA256 of the identifier, keyed with identityKey, in
            // lower-case hex. The comparison is exact, so upper-case digits or a missing hash lead
            // to the 401.
            const QByteArray expected = QMessageAuthenticationCode::hash(
                QByteArray::fromStdString(body.value("identifier", std::string())), identityKey.toUtf8(),
                QCryptographicHash::Sha256).toHex();
            if (QByteArray::fromStdString(body.value("identifier_hash", std::string())) != expected)
                return FakeResponse::json(Json{{"error", "Invalid identifier hash"}}, 401);
        }
        postedContacts.append(body);
        // One number ties the reply together: contact 4 gets "source-4" and "token-4". The token
        // is what the client later presents when it subscribes.
        const int n = nextContact++;
        return FakeResponse::json(Json{{"id", n},
                                       {"source_id", "source-" + std::to_string(n)},
                                       {"pubsub_token", "token-" + std::to_string(n)},
                                       {"name", body.value("name", std::string())}});
    }
    if (parts.size() == 8 && parts.at(7) == QLatin1String("conversations") && request.method == QLatin1String("POST")) {
        const qint64 id = nextConversation++;
        conversations.try_emplace(id, Json::array());  // a test may have filled its history already
        // The reply lists no messages even if the history was filled beforehand; the client gets
        // those through the GET below.
        return FakeResponse::json(Json{{"id", id}, {"inbox_id", 1}, {"messages", Json::array()}});
    }
    if (parts.size() == 10 && parts.at(9) == QLatin1String("messages")) {
        const qint64 id = parts.at(8).toLongLong();
        const auto it = conversations.find(id);
        if (it == conversations.end())
            return FakeResponse::json(Json{{"error", "Resource could not be found"}}, 404);
        if (request.method == QLatin1String("GET")) {
            // Affects reading alone; posted messages are still answered.
            if (hangMessages) {
                FakeResponse hang;
                hang.hang = true;
                return hang;
            }
            return FakeResponse::json(it->second);
        }
        if (request.method == QLatin1String("POST")) {
            // Tested before the message is added, so a refused post leaves no trace in the
            // history.
            if (refuseMessagesWith != 0)
                return FakeResponse::json(Json{{"error", "refused"}}, refuseMessagesWith);
            const Json body = request.json();
            Json message = addMessage(id, QString::fromStdString(body.value("content", std::string())), 0,
                                      QDateTime::currentSecsSinceEpoch());
            message["echo_id"] = body.value("echo_id", std::string());
            // addMessage() returned a copy, so the version with the echo_id is written back over
            // the entry just added, which is still the last one. Later reads then show the echo_id
            // too. No event is broadcast for a posted message.
            conversations[id].back() = message;
            return FakeResponse::json(message);
        }
    }
    return FakeResponse::withStatus(404);
}

}  // namespace app::test
