#include "support/chatwoot_store.h"

#include "log/log.h"
#include "support/chatwoot_message_json.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "platform/process_end.h"
#include "platform/standard_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

void slog(const QString& message)
{
    // The log belongs to the main thread; the writer's lines are written there.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        logLine(u"ChatwootStore", message);
        return;
    }
    QMetaObject::invokeMethod(application, [message] { logLine(u"ChatwootStore", message); }, Qt::QueuedConnection);
}

// How many times every stored conversation was cleared: a store made before the last clear writes
// nothing any more (a client that ends after the sign-out must not write the conversation back).
std::atomic<quint64>& clearCount()
{
    static std::atomic<quint64> count = 0;
    return count;
}

// Held while a file is written and while every file is cleared: a write either ends before the
// clear (which then removes it) or sees the clear and writes nothing.
std::mutex& fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The one thread that writes the stores in the background.
QThreadPool& writerPool()
{
    static auto* pool = [] {
        auto* p = new QThreadPool();  // never freed: writes may run up to the end
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

std::function<void()>& beforeBackgroundWrite()
{
    static std::function<void()> hook;
    return hook;
}

// The stores of this process, so that what they have not written yet is written at its end.
std::set<ChatwootStore*>& liveStores()
{
    static auto* stores = new std::set<ChatwootStore*>();  // never freed: used up to the end
    return *stores;
}

void flushAtProcessEnd()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    atProcessEnd([] {
        for (ChatwootStore* store : liveStores())
            store->flush();
    });
}

qint64 storedBytes(const ChatwootMessage& message)
{
    return static_cast<qint64>(chatwootMessageToJson(message).dump().size());
}

// The text cut to `keep` characters and "…", never inside a surrogate pair.
QString cutText(const QString& text, qsizetype keep)
{
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(std::max<qsizetype>(keep, 0)) + QChar(0x2026);
}

}  // namespace

// What is written: a copy of the store (the messages are shared with it until either changes).
struct ChatwootStore::Snapshot {
    QString path;
    std::optional<QString> sourceId;
    std::optional<QString> pubsubToken;
    qint64 conversationId = 0;
    QList<ChatwootMessage> messages;
    quint64 generation = 0;
};

namespace {

void writeSnapshot(const ChatwootStore::Snapshot& snapshot)
{
    if (snapshot.generation != clearCount())
        return;
    Json json = Json::object();
    if (snapshot.sourceId)
        json["source_id"] = snapshot.sourceId->toStdString();
    if (snapshot.pubsubToken)
        json["pubsub_token"] = snapshot.pubsubToken->toStdString();
    if (snapshot.conversationId != 0)
        json["conversation_id"] = snapshot.conversationId;
    Json list = Json::array();
    for (const ChatwootMessage& message : snapshot.messages)
        list.push_back(chatwootMessageToJson(message));
    json["messages"] = std::move(list);
    const QByteArray bytes = QByteArray::fromStdString(json.dump());

    const std::lock_guard lock(fileMutex());
    if (snapshot.generation != clearCount())
        return;
    if (!PrivateFiles::makeFolder(ChatwootStore::folder())) {
        slog(QStringLiteral("保存本地聊天记录失败: 无法创建文件夹"));
        return;
    }
    try {
        PrivateFiles::writeFile(snapshot.path, bytes);
    } catch (const std::exception& error) {
        slog(QStringLiteral("保存本地聊天记录失败: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace

// One store's writes in the background: at most one runs, and only the newest copy waits.
class ChatwootStore::Writer {
public:
    static void later(const std::shared_ptr<Writer>& self, Snapshot snapshot)
    {
        const std::lock_guard lock(self->_mutex);
        self->_waiting = std::move(snapshot);
        if (self->_running)
            return;
        self->_running = true;
        writerPool().start([self] { self->run(); });
    }

    // Drops the copy that waits and waits for a running write.
    void cancelAndWait()
    {
        std::unique_lock lock(_mutex);
        _waiting.reset();
        _idle.wait(lock, [this] { return !_running; });
    }

    // Waits until every copy handed over is written.
    void waitIdle()
    {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return !_running; });
    }

    bool busy() const
    {
        const std::lock_guard lock(_mutex);
        return _running;
    }

private:
    void run()
    {
        for (;;) {
            Snapshot snapshot;
            {
                const std::lock_guard lock(_mutex);
                if (!_waiting) {
                    _running = false;
                    _idle.notify_all();
                    return;
                }
                snapshot = std::move(*_waiting);
                _waiting.reset();
            }
            if (beforeBackgroundWrite())
                beforeBackgroundWrite()();
            writeSnapshot(snapshot);
        }
    }

    mutable std::mutex _mutex;
    std::condition_variable _idle;
    std::optional<Snapshot> _waiting;
    bool _running = false;
};

ChatwootStore::ChatwootStore(QString baseUrl, QString inboxIdentifier, QString userIdentifier, bool persistent)
    : _generation(clearCount())
    , _writer(std::make_shared<Writer>())
{
    if (!persistent)
        return;
    const QByteArray key = (baseUrl + QLatin1Char('\n') + inboxIdentifier + QLatin1Char('\n') + userIdentifier).toUtf8();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    _path = folder() + QLatin1Char('/') + name + QStringLiteral(".json");
    liveStores().insert(this);
    flushAtProcessEnd();
    load();
}

ChatwootStore::~ChatwootStore()
{
    flush();
    liveStores().erase(this);
}

QString ChatwootStore::folder()
{
    return StandardPaths::applicationSupport() + QStringLiteral("/chatwoot");
}

void ChatwootStore::clearAll()
{
    const std::lock_guard lock(fileMutex());
    ++clearCount();
    QDir dir(folder());
    if (dir.exists() && !dir.removeRecursively())
        slog(QStringLiteral("清除本地聊天记录失败"));
}

void ChatwootStore::setBeforeBackgroundWriteForTests(std::function<void()> hook)
{
    beforeBackgroundWrite() = std::move(hook);
}

bool ChatwootStore::hasPendingWrite() const
{
    return _dirty || _writer->busy();
}

ChatwootMessage ChatwootStore::storedForm(ChatwootMessage message)
{
    qint64 size = storedBytes(message);
    while (size > kMaxStoredMessageBytes) {
        if (message.content && message.content->size() > 1) {
            // In proportion to the excess, and at least by a tenth each round.
            const qsizetype length = message.content->size();
            const qsizetype keep = std::min<qsizetype>(length * 9 / 10, static_cast<qsizetype>(length * kMaxStoredMessageBytes / size));
            message.content = cutText(*message.content, keep);
        } else if (!message.attachments.isEmpty()) {
            message.attachments.removeLast();
        } else if (message.sender) {
            message.sender.reset();
        } else {
            break;
        }
        size = storedBytes(message);
    }
    return message;
}

void ChatwootStore::setContact(QString sourceId, QString pubsubToken)
{
    _sourceId = std::move(sourceId);
    _pubsubToken = std::move(pubsubToken);
    save();
}

void ChatwootStore::setConversation(qint64 id)
{
    _conversationId = id;
    save();
}

void ChatwootStore::setMessages(QList<ChatwootMessage> messages)
{
    if (messages.size() > kMaxMessages)
        messages = messages.mid(messages.size() - kMaxMessages);
    _messages.clear();
    _messageBytes.clear();
    _storedBytes = 0;
    for (ChatwootMessage& message : messages) {
        ChatwootMessage kept = storedForm(std::move(message));
        const qint64 bytes = storedBytes(kept);
        _messages.append(std::move(kept));
        _messageBytes.push_back(bytes);
        _storedBytes += bytes;
    }
    evict();
    scheduleSave();
}

void ChatwootStore::addMessage(const ChatwootMessage& message)
{
    ChatwootMessage kept = storedForm(message);
    const qint64 bytes = storedBytes(kept);
    for (qsizetype i = 0; i < _messages.size(); ++i) {
        if (_messages.at(i).id == message.id) {
            _storedBytes += bytes - _messageBytes[static_cast<size_t>(i)];
            _messageBytes[static_cast<size_t>(i)] = bytes;
            _messages[i] = std::move(kept);
            evict();
            scheduleSave();
            return;
        }
    }
    _messages.append(std::move(kept));
    _messageBytes.push_back(bytes);
    _storedBytes += bytes;
    evict();
    scheduleSave();
}

void ChatwootStore::evict()
{
    qsizetype drop = 0;
    qint64 dropped = 0;
    // The newest message always stays: it alone is within its own bound.
    while (_messages.size() - drop > 1
           && (_messages.size() - drop > kMaxMessages || _storedBytes - dropped > kMaxStoredBytes)) {
        dropped += _messageBytes[static_cast<size_t>(drop)];
        ++drop;
    }
    if (drop == 0)
        return;
    _messages.remove(0, drop);
    _messageBytes.erase(_messageBytes.begin(), _messageBytes.begin() + drop);
    _storedBytes -= dropped;
}

void ChatwootStore::clearConversation()
{
    _conversationId = 0;
    _messages.clear();
    _messageBytes.clear();
    _storedBytes = 0;
    save();
}

void ChatwootStore::load()
{
    QFile file(_path);
    if (!file.exists())
        return;
    if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        slog(QStringLiteral("本地聊天记录无法读取，已忽略"));
        return;
    }
    const std::optional<Json> json = BoundedJson::tryParse(file.readAll());
    if (!json || !json->is_object()) {
        slog(QStringLiteral("本地聊天记录无法读取，已忽略"));
        return;
    }
    if (json->contains("source_id") && json->at("source_id").is_string() && json->contains("pubsub_token")
        && json->at("pubsub_token").is_string()) {
        _sourceId = QString::fromStdString(json->at("source_id").get<std::string>());
        _pubsubToken = QString::fromStdString(json->at("pubsub_token").get<std::string>());
    }
    if (json->contains("conversation_id") && json->at("conversation_id").is_number_integer())
        _conversationId = json->at("conversation_id").get<qint64>();
    if (json->contains("messages") && json->at("messages").is_array()) {
        QList<ChatwootMessage> messages;
        for (const Json& item : json->at("messages")) {
            try {
                messages.append(chatwootMessageFromJson(item).message);
            } catch (const std::exception&) {
                // A damaged entry is dropped; the server's list replaces the rest on the next load.
            }
        }
        setMessages(std::move(messages));
        // What was read is on disk already.
        _dirty = false;
        _saveTimer.reset();
    }
}

void ChatwootStore::scheduleSave()
{
    if (_path.isEmpty())
        return;
    _dirty = true;
    if (_saveTimer && _saveTimer->isActive())
        return;
    // Made from the process clock of the moment, so that tests can move it.
    _saveTimer = Clock::instance().createTimer();
    QObject::connect(_saveTimer.get(), &ClockTimer::timeout, [this] { saveInBackground(); });
    _saveTimer->start(kSaveDelay, true);
}

void ChatwootStore::flush()
{
    if (_dirty)
        save();
    else
        _writer->waitIdle();
}

ChatwootStore::Snapshot ChatwootStore::snapshot() const
{
    return Snapshot{_path, _sourceId, _pubsubToken, _conversationId, _messages, _generation};
}

void ChatwootStore::saveInBackground()
{
    _dirty = false;
    if (_saveTimer)
        _saveTimer->stop();
    if (_path.isEmpty() || _generation != clearCount())
        return;
    Writer::later(_writer, snapshot());
}

void ChatwootStore::save()
{
    _dirty = false;
    if (_saveTimer)
        _saveTimer->stop();
    if (_path.isEmpty() || _generation != clearCount())
        return;
    // A write still running would otherwise end after this one and put older content back.
    _writer->cancelAndWait();
    writeSnapshot(snapshot());
}

}  // namespace app
