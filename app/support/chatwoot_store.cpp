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
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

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

// What is written besides the messages: the file, the contact and the conversation.
struct ChatwootStore::Snapshot {
    QString path;
    std::optional<QString> sourceId;
    std::optional<QString> pubsubToken;
    qint64 conversationId = 0;
    quint64 generation = 0;
};

// One change of the messages, as the writer repeats it on its own copy of them.
struct ChatwootStore::Change {
    enum class Kind { append, replace, dropOldest, resetAll };
    Kind kind = Kind::append;
    // append, replace
    ChatwootMessage message;
    // replace: the position; dropOldest: how many
    qsizetype index = 0;
    // resetAll
    QList<ChatwootMessage> all;
};

namespace {

void applyChanges(QList<ChatwootMessage>& messages, std::vector<ChatwootStore::Change>& changes)
{
    using Kind = ChatwootStore::Change::Kind;
    for (ChatwootStore::Change& change : changes) {
        switch (change.kind) {
        case Kind::append:
            messages.append(std::move(change.message));
            break;
        case Kind::replace:
            if (change.index >= 0 && change.index < messages.size())
                messages[change.index] = std::move(change.message);
            break;
        case Kind::dropOldest:
            messages.remove(0, std::min(change.index, messages.size()));
            break;
        case Kind::resetAll:
            messages = std::move(change.all);
            break;
        }
    }
    changes.clear();
}

void writeSnapshot(const ChatwootStore::Snapshot& snapshot, const QList<ChatwootMessage>& messages)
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
    for (const ChatwootMessage& message : messages)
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

// One store's writes. The writer keeps its own copy of the messages, which it brings up to date
// with the changes handed over (on the thread that writes), so that the store never copies its
// messages for a write. At most one write runs; changes handed over meanwhile are written together
// by the next one.
class ChatwootStore::Writer {
public:
    // Written off the calling thread.
    static void later(const std::shared_ptr<Writer>& self, Snapshot snapshot, std::vector<Change> changes)
    {
        const std::lock_guard lock(self->_mutex);
        self->take(std::move(snapshot), std::move(changes));
        self->_waiting = true;
        if (self->_running)
            return;
        self->_running = true;
        writerPool().start([self] { self->run(); });
    }

    // Written on the calling thread, after a running write: what was handed over before and this.
    void now(Snapshot snapshot, std::vector<Change> changes)
    {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return !_running; });
        take(std::move(snapshot), std::move(changes));
        _waiting = false;
        applyChanges(_messages, _changes);
        writeSnapshot(*_snapshot, _messages);
    }

    // Waits until every change handed over is written.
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
    void take(Snapshot snapshot, std::vector<Change> changes)
    {
        _snapshot = std::move(snapshot);
        if (_changes.empty())
            _changes = std::move(changes);
        else
            std::move(changes.begin(), changes.end(), std::back_inserter(_changes));
    }

    void run()
    {
        for (;;) {
            Snapshot snapshot;
            std::vector<Change> changes;
            {
                const std::lock_guard lock(_mutex);
                if (!_waiting) {
                    _running = false;
                    _idle.notify_all();
                    return;
                }
                _waiting = false;
                snapshot = *_snapshot;
                changes = std::move(_changes);
                _changes.clear();
            }
            // Only this run touches the copy: now() waits for it to end.
            applyChanges(_messages, changes);
            if (beforeBackgroundWrite())
                beforeBackgroundWrite()();
            writeSnapshot(snapshot, _messages);
        }
    }

    mutable std::mutex _mutex;
    std::condition_variable _idle;
    std::optional<Snapshot> _snapshot;
    std::vector<Change> _changes;
    QList<ChatwootMessage> _messages;
    bool _waiting = false;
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
    if (!_path.isEmpty()) {
        _changes.clear();
        Change change;
        change.kind = Change::Kind::resetAll;
        change.all = _messages;
        _changes.push_back(std::move(change));
    }
    scheduleSave();
}

void ChatwootStore::addMessage(const ChatwootMessage& message)
{
    addMessages({message});
}

void ChatwootStore::addMessages(const QList<ChatwootMessage>& messages)
{
    if (messages.isEmpty())
        return;
    for (const ChatwootMessage& message : messages) {
        ChatwootMessage kept = storedForm(message);
        const qint64 bytes = storedBytes(kept);
        // A message already kept is most likely one of the newest.
        qsizetype found = -1;
        for (qsizetype i = _messages.size() - 1; i >= 0; --i) {
            if (_messages.at(i).id == message.id) {
                found = i;
                break;
            }
        }
        Change change;
        change.message = kept;
        if (found >= 0) {
            _storedBytes += bytes - _messageBytes[static_cast<size_t>(found)];
            _messageBytes[static_cast<size_t>(found)] = bytes;
            _messages[found] = std::move(kept);
            change.kind = Change::Kind::replace;
            change.index = found;
        } else {
            _messages.append(std::move(kept));
            _messageBytes.push_back(bytes);
            _storedBytes += bytes;
            change.kind = Change::Kind::append;
        }
        if (!_path.isEmpty())
            _changes.push_back(std::move(change));
    }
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
    if (!_path.isEmpty()) {
        Change change;
        change.kind = Change::Kind::dropOldest;
        change.index = drop;
        _changes.push_back(std::move(change));
    }
}

void ChatwootStore::clearConversation()
{
    _conversationId = 0;
    _messages.clear();
    _messageBytes.clear();
    _storedBytes = 0;
    _changes.clear();
    if (!_path.isEmpty()) {
        Change change;
        change.kind = Change::Kind::resetAll;
        _changes.push_back(std::move(change));
    }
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
    return Snapshot{_path, _sourceId, _pubsubToken, _conversationId, _generation};
}

void ChatwootStore::saveInBackground()
{
    _dirty = false;
    if (_saveTimer)
        _saveTimer->stop();
    if (_path.isEmpty() || _generation != clearCount())
        return;
    Writer::later(_writer, snapshot(), std::exchange(_changes, {}));
}

void ChatwootStore::save()
{
    _dirty = false;
    if (_saveTimer)
        _saveTimer->stop();
    if (_path.isEmpty() || _generation != clearCount())
        return;
    _writer->now(snapshot(), std::exchange(_changes, {}));
}

}  // namespace app
