#include "support/chatwoot_store.h"

#include "log/log.h"
#include "support/chatwoot_message_json.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "platform/process_end.h"
#include "platform/standard_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

void slog(const QString& message)
{
    logLine(u"ChatwootStore", message);
}

// How many times every stored conversation was cleared: a store made before the last clear writes
// nothing any more (a client that ends after the sign-out must not write the conversation back).
quint64& clearCount()
{
    static quint64 count = 0;
    return count;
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

ChatwootStore::ChatwootStore(QString baseUrl, QString inboxIdentifier, QString userIdentifier, bool persistent)
    : _generation(clearCount())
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
    ++clearCount();
    QDir dir(folder());
    if (dir.exists() && !dir.removeRecursively())
        slog(QStringLiteral("清除本地聊天记录失败"));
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
    QObject::connect(_saveTimer.get(), &ClockTimer::timeout, [this] { flush(); });
    _saveTimer->start(kSaveDelay, true);
}

void ChatwootStore::flush()
{
    if (!_dirty)
        return;
    save();
}

void ChatwootStore::save()
{
    _dirty = false;
    if (_saveTimer)
        _saveTimer->stop();
    if (_path.isEmpty() || _generation != clearCount())
        return;
    Json json = Json::object();
    if (_sourceId)
        json["source_id"] = _sourceId->toStdString();
    if (_pubsubToken)
        json["pubsub_token"] = _pubsubToken->toStdString();
    if (_conversationId != 0)
        json["conversation_id"] = _conversationId;
    Json list = Json::array();
    for (const ChatwootMessage& message : _messages)
        list.push_back(chatwootMessageToJson(message));
    json["messages"] = std::move(list);
    if (!PrivateFiles::makeFolder(folder())) {
        slog(QStringLiteral("保存本地聊天记录失败: 无法创建文件夹"));
        return;
    }
    try {
        PrivateFiles::writeFile(_path, QByteArray::fromStdString(json.dump()));
    } catch (const std::exception& error) {
        slog(QStringLiteral("保存本地聊天记录失败: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace app
