#include "support/chatwoot_store.h"

#include "log/log.h"
#include "support/chatwoot_message_json.h"
#include "platform/bounded_json.h"
#include "platform/private_files.h"
#include "platform/standard_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// Far above a stored conversation of kMaxMessages messages.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

void slog(const QString& message)
{
    logLine(u"ChatwootStore", message);
}

}  // namespace

ChatwootStore::ChatwootStore(QString baseUrl, QString inboxIdentifier, QString userIdentifier, bool persistent)
{
    if (!persistent)
        return;
    const QByteArray key = (baseUrl + QLatin1Char('\n') + inboxIdentifier + QLatin1Char('\n') + userIdentifier).toUtf8();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    _path = folder() + QLatin1Char('/') + name + QStringLiteral(".json");
    load();
}

QString ChatwootStore::folder()
{
    return StandardPaths::applicationSupport() + QStringLiteral("/chatwoot");
}

void ChatwootStore::clearAll()
{
    QDir dir(folder());
    if (dir.exists() && !dir.removeRecursively())
        slog(QStringLiteral("清除本地聊天记录失败"));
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
    _messages = std::move(messages);
    save();
}

void ChatwootStore::addMessage(const ChatwootMessage& message)
{
    for (ChatwootMessage& stored : _messages) {
        if (stored.id == message.id) {
            stored = message;
            save();
            return;
        }
    }
    _messages.append(message);
    if (_messages.size() > kMaxMessages)
        _messages.removeFirst();
    save();
}

void ChatwootStore::clearConversation()
{
    _conversationId = 0;
    _messages.clear();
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
        for (const Json& item : json->at("messages")) {
            try {
                _messages.append(chatwootMessageFromJson(item).message);
            } catch (const std::exception&) {
                // A damaged entry is dropped; the server's list replaces the rest on the next load.
            }
        }
        if (_messages.size() > kMaxMessages)
            _messages = _messages.mid(_messages.size() - kMaxMessages);
    }
}

void ChatwootStore::save() const
{
    if (_path.isEmpty())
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
