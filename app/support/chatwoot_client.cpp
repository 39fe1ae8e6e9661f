/*
 * Keeps one support conversation going over HTTP requests and a WebSocket. create() obtains the
 * contact, then the conversation, whose path contains the contact's source id, and only then opens
 * the socket; loadMessages() and sendMessage() take the ids from the store later. Incoming texts
 * queue in _pendingEvents, and a zero-interval timer drains them in bounded turns through
 * handleEvent() into deliverCreated(), which updates the store before it calls back. The client
 * can be disposed or destroyed during a callback or a co_await, so loadMessages(), sendMessage(),
 * sendOne() and takeEvents() hold a QPointer to it and test that before _disposed.
 */
#include "support/chatwoot_client.h"

#include "log/log.h"
#include "platform/bounded_json.h"
#include "platform/network.h"
#include "platform/reply_limits.h"
#include "support/chatwoot_message_json.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

void wlog(const QString& message)
{
    logLine(u"ChatwootClient", message);
}

// Encodes the separators too, so that an identifier stays one path segment: "a/b" becomes "a%2Fb".
QString segment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Integers come back as decimal text, so an id sent as 42 or as "42" reads the same. A missing
// key, null, a fraction, a boolean or a non-object gives nullopt.
std::optional<QString> textOf(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const Json& value = object.at(key);
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return std::nullopt;
}

bool isHttpBase(const QString& baseUrl)
{
    const QUrl url(baseUrl);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString trimmedBase(QString baseUrl)
{
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    return baseUrl;
}

}  // namespace

QUrl chatwootCableUrl(const QString& baseUrl)
{
    if (!isHttpBase(baseUrl))
        return {};
    QUrl url(trimmedBase(baseUrl) + QStringLiteral("/cable"));
    url.setScheme(url.scheme().toLower() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

// _store is built from the already trimmed _baseUrl and the moved-in _inboxIdentifier, so both
// must stay declared before it in the class. No network work starts here; create() does that.
ChatwootClient::ChatwootClient(Params params, const QString& userIdentifier)
    : _baseUrl(trimmedBase(params.baseUrl))
    , _inboxIdentifier(std::move(params.inboxIdentifier))
    , _callbacks(std::move(params.callbacks))
    , _store(_baseUrl, _inboxIdentifier, userIdentifier, params.persistence)
{
}

ChatwootClient::~ChatwootClient()
{
    dispose();
}

QCoro::Task<std::unique_ptr<ChatwootClient>> ChatwootClient::create(Params params)
{
    if (!isHttpBase(params.baseUrl))
        throw ChatwootError("Chatwoot 地址无效");
    if (params.inboxIdentifier.trimmed().isEmpty())
        throw ChatwootError("Chatwoot 收件箱标识为空");
    // Both copies are taken before params is moved into the constructor; afterwards its contact
    // may no longer be read. An anonymous contact gets an empty identifier.
    const QString identifier = params.contact ? params.contact->identifier : QString();
    const std::optional<ChatwootContact> contact = params.contact;
    std::unique_ptr<ChatwootClient> client(new ChatwootClient(std::move(params), identifier));

    // A stored source id skips this request, so name, email and attributes are sent only when the
    // contact is first made. An anonymous contact posts an empty object.
    if (!client->_store.sourceId()) {
        Json body = Json::object();
        if (contact) {
            body["identifier"] = contact->identifier.toStdString();
            if (contact->identifierHash)
                body["identifier_hash"] = contact->identifierHash->toStdString();
            body["name"] = contact->name.toStdString();
            body["email"] = contact->email.toStdString();
            if (contact->customAttributes)
                body["custom_attributes"] = *contact->customAttributes;
        }
        const Json reply = co_await client->request("POST", client->inboxPath() + QStringLiteral("/contacts"), body);
        const std::optional<QString> sourceId = textOf(reply, "source_id");
        const std::optional<QString> token = textOf(reply, "pubsub_token");
        // An empty source id is refused as well as a missing one, because it becomes a segment of
        // every later path.
        if (!sourceId || sourceId->isEmpty() || !token)
            throw ChatwootError("联系人回复无效");
        client->_store.setContact(*sourceId, *token);
    }
    // 0 stands for "no conversation yet", which is why a reply with an id of 0 or below is refused
    // further down.
    if (client->_store.conversationId() == 0) {
        const Json reply = co_await client->request(
            "POST", client->inboxPath() + QStringLiteral("/contacts/") + segment(*client->_store.sourceId())
                        + QStringLiteral("/conversations"),
            Json::object());
        // Going through text accepts both 17 and "17". A missing or non-numeric id leaves ok false
        // and ends in the throw.
        const std::optional<QString> id = textOf(reply, "id");
        bool ok = false;
        const qint64 conversation = id ? id->toLongLong(&ok) : 0;
        if (!ok || conversation <= 0)
            throw ChatwootError("会话回复无效");
        client->_store.setConversation(conversation);
    }
    // Comes last because it needs the pubsub token and the conversation id that events are
    // compared with. If a step above throws, the unique_ptr destroys the client before any socket
    // was opened.
    client->connectEvents();
    co_return client;
}

QString ChatwootClient::inboxPath() const
{
    return QStringLiteral("/public/api/v1/inboxes/") + segment(_inboxIdentifier);
}

// The arguments are taken by value because the coroutine outlives the caller's temporaries while
// it is suspended. On success the parsed body is returned; timeout, size, connection, status and
// parse failures each become a ChatwootError.
QCoro::Task<Json> ChatwootClient::request(QByteArray method, QString path, std::optional<Json> body)
{
    QNetworkRequest request(QUrl(_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kRequestTimeoutMs);
    const QByteArray payload = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
    QNetworkReply* reply = networkManager().sendCustomRequest(request, method, payload);
    // deleteLater() instead of delete, because the coroutine may resume inside a signal of this
    // very reply. The owner also covers the throws below.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    const auto guard = ReplyLimits::guardReplySize(reply, ReplyLimits::kPanelReplyBytes);
    bool timedOut = false;
    // The transfer timeout above starts again whenever bytes move, so a slow trickle could run on
    // without end. This timer bounds the whole exchange.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        // The flag must be set before abort(), which can emit finished() at once and resume the
        // coroutine. Without the flag a timeout would look like any other cancelled reply.
        timedOut = true;
        reply->abort();
    });
    deadline.start(kRequestTimeoutMs);
    co_await qCoro(reply).waitForFinished();
    deadline.stop();
    // The timeout and size flags are tested before the status, since a reply aborted halfway may
    // already carry status 200 with an incomplete body.
    if (timedOut)
        throw ChatwootError("请求超时");
    if (guard->tooLarge)
        throw ChatwootError(ReplyLimits::tooLargeText(ReplyLimits::kPanelReplyBytes).toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status attribute no HTTP response came at all, for example when the host is
    // unknown or refuses the connection. A 404 has one and goes on to the next check.
    if (!status.isValid())
        throw ChatwootError(("连接失败: " + reply->errorString()).toStdString());
    if (status.toInt() < 200 || status.toInt() >= 300)
        throw ChatwootError("HTTP " + std::to_string(status.toInt()));
    const std::optional<Json> json = BoundedJson::tryParse(ReplyLimits::takeBody(*guard, reply));
    if (!json)
        throw ChatwootError("回复不是有效的 JSON");
    co_return *json;
}

QCoro::Task<> ChatwootClient::loadMessages()
{
    QPointer self(this);
    if (_disposed)
        co_return;
    if (!_store.messages().isEmpty() && _callbacks.onStoredMessagesRetrieved)
        _callbacks.onStoredMessagesRetrieved(_store.messages());
    // The callback above may have destroyed or disposed the client. self is tested first, because
    // reading _disposed of a destroyed object is not allowed. The source id is dereferenced in the
    // path below.
    if (!self || _disposed || !_store.sourceId())
        co_return;
    const QString path = inboxPath() + QStringLiteral("/contacts/") + segment(*_store.sourceId())
                         + QStringLiteral("/conversations/") + QString::number(_store.conversationId())
                         + QStringLiteral("/messages");
    Json reply;
    try {
        reply = co_await request("GET", path, std::nullopt);
    } catch (const ChatwootError& error) {
        // A failure that arrives after disposal is swallowed, which keeps the promise that no
        // callback follows dispose().
        if (self && !_disposed)
            report(error.text());
        co_return;
    }
    if (!self || _disposed)
        co_return;
    // Some versions wrap the list in {"payload": [...]}.
    const Json& list = reply.is_object() && reply.contains("payload") ? reply.at("payload") : reply;
    // A reply of another shape leaves the stored messages as they were.
    if (!list.is_array()) {
        report(QStringLiteral("消息列表回复无效"));
        co_return;
    }
    QList<ChatwootMessage> messages;
    for (const Json& item : list) {
        try {
            ChatwootServerMessage parsed = chatwootMessageFromJson(item);
            if (!parsed.isPrivate)
                messages.append(std::move(parsed.message));
        } catch (const std::exception&) {
            // A message that cannot be read is left out.
        }
    }
    // Keeps the tail, which is the newest part of a list that runs from oldest to newest: with a
    // limit of 100, a list of 130 loses its first 30.
    if (messages.size() > ChatwootStore::kMaxMessages)
        messages = messages.mid(messages.size() - ChatwootStore::kMaxMessages);
    // The store is updated before the callback, and no member is touched after it, since the
    // callback may end the client.
    _store.setMessages(messages);
    if (_callbacks.onMessagesRetrieved)
        _callbacks.onMessagesRetrieved(messages);
}

QCoro::Task<> ChatwootClient::sendMessage(QString text, QString echoId)
{
    QPointer self(this);
    if (_disposed || !_store.sourceId())
        co_return;
    // Queued before _sending is tested, so the running loop finds it. If B and C are given while A
    // is on its way, both calls return at once and the call that sent A goes on with B, then C.
    _outbox.emplace_back(std::move(text), std::move(echoId));
    if (_sending)
        co_return;  // the send on its way takes this one after it
    _sending = true;
    // Evaluated again after each send, so a client destroyed during the wait is not touched.
    // Disposal during A leaves B and C unsent. A failed request does not stop the loop, because
    // sendOne() reports it and returns normally.
    while (self && !_disposed && !_outbox.empty()) {
        // The pair is moved into locals before pop_front() destroys its slot.
        auto [nextText, nextEchoId] = std::move(_outbox.front());
        _outbox.pop_front();
        co_await sendOne(std::move(nextText), std::move(nextEchoId));
    }
    if (self)
        _sending = false;
}

// Expects a source id in the store; sendMessage() checks for one before it queues the text.
QCoro::Task<> ChatwootClient::sendOne(QString text, QString echoId)
{
    QPointer self(this);
    const QString path = inboxPath() + QStringLiteral("/contacts/") + segment(*_store.sourceId())
                         + QStringLiteral("/conversations/") + QString::number(_store.conversationId())
                         + QStringLiteral("/messages");
    Json body = Json::object();
    body["content"] = text.toStdString();
    body["echo_id"] = echoId.toStdString();
    ChatwootMessage message;
    try {
        const Json reply = co_await request("POST", path, body);
        // chatwootMessageFromJson() throws a plain runtime_error for a reply without a usable id,
        // so the handler below catches std::exception and not just ChatwootError.
        message = chatwootMessageFromJson(reply).message;
    } catch (const std::exception& error) {
        if (self && !_disposed)
            report(QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self || _disposed)
        co_return;
    _store.addMessage(message);
    // The echo id is the one given by the caller, not one read from the reply.
    if (_callbacks.onMessageDelivered)
        _callbacks.onMessageDelivered(message, echoId);
}

void ChatwootClient::clearStored()
{
    _store.clearConversation();
}

void ChatwootClient::dispose()
{
    if (_disposed)
        return;
    // Set before the teardown, so that code reached from the steps below already sees a disposed
    // client. A second call, such as the destructor's after an explicit dispose(), returns above.
    _disposed = true;
    // What the last burst of messages left unwritten goes to disk now (before a sign-out clears it).
    _store.flush();
    // The timers and the socket stay null when connectEvents() returned early, hence the tests.
    if (_reconnect)
        _reconnect->stop();
    if (_eventTurn)
        _eventTurn->stop();
    _pendingEvents.clear();
    _pendingEventBytes = 0;
    if (_socket) {
        // Detached first, because abort() can emit disconnected() and would run the client's
        // handler in the middle of the teardown. The socket is deleted later in case one of its
        // signals is still on the stack.
        _socket->disconnect(this);
        _socket->abort();
        _socket->deleteLater();
        _socket = nullptr;
    }
}

void ChatwootClient::report(const QString& error)
{
    if (_callbacks.onError)
        _callbacks.onError(error);
}

// One resolver shared by all clients of the process. It is read only in connectEvents(), so a
// change affects clients created afterwards; a reconnect keeps its captured URL.
ChatwootClient::EventUrlResolver& ChatwootClient::eventUrlResolver()
{
    static EventUrlResolver resolver;
    return resolver;
}

void ChatwootClient::setEventUrlResolver(EventUrlResolver resolver)
{
    eventUrlResolver() = std::move(resolver);
}

void ChatwootClient::connectEvents()
{
    const EventUrlResolver& resolver = eventUrlResolver();
    const QUrl url = resolver ? resolver(_baseUrl) : chatwootCableUrl(_baseUrl);
    // Without a usable URL or token the client still loads and sends messages, just without live
    // events.
    if (!url.isValid() || !_store.pubsubToken())
        return;
    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _socket->setMaxAllowedIncomingMessageSize(kMaxEventBytes);
    _socket->setMaxAllowedIncomingFrameSize(kMaxEventBytes);
    _socket->setReadBufferSize(kEventReadBufferBytes);
    _eventTurn = new QTimer(this);
    _eventTurn->setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, which lets other pending work
    // run between two turns.
    _eventTurn->setInterval(0);
    connect(_eventTurn, &QTimer::timeout, this, &ChatwootClient::takeEvents);
    _reconnect = new QTimer(this);
    _reconnect->setSingleShot(true);
    // The log text in the disconnected handler names these 5 seconds, so change both together.
    _reconnect->setInterval(5000);
    connect(_reconnect, &QTimer::timeout, this, [this, url] {
        if (!_disposed && _socket)
            _socket->open(url);
    });
    connect(_socket, &QWebSocket::textMessageReceived, this, &ChatwootClient::onEventText);
    connect(_socket, &QWebSocket::disconnected, this, [this] {
        _welcomed = false;
        if (!_disposed) {
            wlog(QStringLiteral("实时连接已断开，5 秒后重连"));
            _reconnect->start();
        }
    });
    _socket->open(url);
}

void ChatwootClient::onEventText(const QString& text)
{
    if (_disposed)
        return;
    // The socket hands over what it read in one go; the events are handled in turns, with a budget.
    _pendingEvents.push_back(text);
    _pendingEventBytes += text.size() * qint64(sizeof(QChar));
    // The newest text stays even if it alone exceeds the byte bound. With 2000 waiting, one more
    // pushes out the first.
    while (_pendingEvents.size() > 1
           && (_pendingEvents.size() > size_t(kMaxPendingEvents) || _pendingEventBytes > kMaxPendingEventBytes)) {
        // Counted with the same formula as on arrival and before the pop, so that the total keeps
        // matching the queue. 1000 characters count as 2000 bytes.
        _pendingEventBytes -= _pendingEvents.front().size() * qint64(sizeof(QChar));
        _pendingEvents.pop_front();
        ++_droppedEvents;
    }
    // A burst shares the turn that is already scheduled.
    if (!_eventTurn->isActive())
        _eventTurn->start();
}

void ChatwootClient::takeEvents()
{
    QPointer self(this);
    if (_droppedEvents > 0) {
        wlog(QStringLiteral("实时事件过多，已略过 %1 条较早的事件").arg(_droppedEvents));
        _droppedEvents = 0;
    }
    QElapsedTimer spent;
    spent.start();
    QList<ChatwootMessage> created;
    int handled = 0;
    // The test for 0 guarantees progress. At 3 ms an event the clock reads about 0, 3, 6 and 9
    // before each check, so three are handled and the rest waits. 1200 very quick events take
    // turns of 500, 500 and 200.
    while (!_disposed && !_pendingEvents.empty() && handled < kMaxEventsPerTurn
           && (handled == 0 || spent.elapsed() < kEventTurnBudget.count())) {
        // Taken off the queue before it is handled, since a callback may call dispose(), which
        // clears the queue.
        const QString text = std::move(_pendingEvents.front());
        _pendingEvents.pop_front();
        _pendingEventBytes -= text.size() * qint64(sizeof(QChar));
        ++handled;
        handleEvent(text, created);
        if (!self)
            return;
    }
    deliverCreated(created);
    if (!self)
        return;
    if (!_disposed && !_pendingEvents.empty())
        _eventTurn->start();
}

void ChatwootClient::deliverCreated(QList<ChatwootMessage>& created)
{
    if (created.isEmpty() || _disposed)
        return;
    // Emptied before the callback runs, so the caller's later deliverCreated() cannot hand out the
    // same messages twice.
    QList<ChatwootMessage> batch = std::move(created);
    created.clear();
    _store.addMessages(batch);
    if (_callbacks.onMessagesReceived)
        _callbacks.onMessagesReceived(std::move(batch));
}

void ChatwootClient::handleEvent(const QString& text, QList<ChatwootMessage>& created)
{
    const std::optional<Json> event = BoundedJson::tryParse(text, 32);
    if (!event || !event->is_object())
        return;
    const std::optional<QString> type = textOf(*event, "type");
    if (type == QLatin1String("welcome")) {
        // Messages collected so far go out first, so callbacks keep the order of the events. That
        // callback may dispose the client and clear _socket, hence the test that follows.
        deliverCreated(created);
        if (_disposed || !_socket)
            return;
        // Means the server has greeted us, not that the subscription is confirmed. Each reconnect
        // brings a new welcome and so subscribes again.
        _welcomed = true;
        Json identifier = Json::object();
        identifier["channel"] = "RoomChannel";
        identifier["pubsub_token"] = _store.pubsubToken()->toStdString();
        Json subscribe = Json::object();
        subscribe["command"] = "subscribe";
        // ActionCable expects the identifier as a string that itself holds JSON, so it is dumped
        // here and once more as part of the command.
        subscribe["identifier"] = identifier.dump();
        _socket->sendTextMessage(QString::fromStdString(subscribe.dump()));
        if (_callbacks.onWelcome)
            _callbacks.onWelcome();
        return;
    }
    if (type)
        return;  // ping, confirm_subscription, disconnect
    if (!event->contains("message") || !event->at("message").is_object())
        return;
    const Json& message = event->at("message");
    const std::optional<QString> name = textOf(message, "event");
    const Json data = message.contains("data") ? message.at("data") : Json();
    if (!name || !data.is_object())
        return;
    const auto conversationOf = [](const Json& object) -> qint64 {
        if (object.contains("conversation_id") && object.at("conversation_id").is_number_integer())
            return object.at("conversation_id").get<qint64>();
        if (object.contains("conversation") && object.at("conversation").is_object()) {
            const Json& conversation = object.at("conversation");
            if (conversation.contains("id") && conversation.at("id").is_number_integer())
                return conversation.at("id").get<qint64>();
        }
        return 0;
    };
    const qint64 conversation = conversationOf(data);
    // An event that names no conversation gives 0 and passes. For a stored id of 42, an event for
    // 41 is dropped.
    if (conversation != 0 && conversation != _store.conversationId())
        return;
    if (*name == QLatin1String("message.created")) {
        try {
            ChatwootServerMessage parsed = chatwootMessageFromJson(data);
            // The contact's own messages are skipped here; those sent by this client are delivered
            // by sendOne().
            if (!parsed.isPrivate && parsed.message.isFromAgent())
                created.append(std::move(parsed.message));
        } catch (const std::exception&) {
            // A message that cannot be read is left out.
        }
    } else if (*name == QLatin1String("conversation.typing_on")) {
        // After two agent messages and a typing event in one turn, onMessagesReceived gets both
        // messages before the typing callback runs.
        deliverCreated(created);
        if (!_disposed && _callbacks.onTypingStarted)
            _callbacks.onTypingStarted();
    } else if (*name == QLatin1String("conversation.typing_off")) {
        deliverCreated(created);
        if (!_disposed && _callbacks.onTypingStopped)
            _callbacks.onTypingStopped();
    }
}

}  // namespace app
