/*
 * Translates between Chatwoot's JSON and ChatwootMessage. Reading is tolerant: only a value that
 * is no object or has no usable id throws, while other unusable fields fall back to defaults and
 * long ones are cut or dropped. chatwootMessageToJson() writes the same keys that
 * chatwootMessageFromJson() reads, so its output can be read back; the echo id, conversation id
 * and private flag stay outside ChatwootMessage and are not written. chatwootMessageSeconds()
 * turns the createdAt text that reading produces into a number.
 */
#include "support/chatwoot_message_json.h"

#include <QDateTime>

#include <stdexcept>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// Takes 7, 7.9 (cut to 7) and " 7 "; text such as "7.5" or "abc" gives nullopt.
std::optional<qint64> integer(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return static_cast<qint64>(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// Numbers come back as JSON spells them, 1.5 as "1.5". Null, booleans, arrays and objects count as
// missing.
std::optional<QString> text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number())
        return QString::fromStdString(it->dump());
    return std::nullopt;
}

std::string utf8(const QString& value)
{
    return value.toStdString();
}

// The text cut to `limit` characters, ending in "…", never inside a surrogate pair.
QString cut(QString text, int limit)
{
    if (text.size() <= limit)
        return text;
    // One place is kept for the "…": with a limit of 5, "abcdefg" becomes "abcd…". If the fourth
    // unit were the first half of a pair, it would go too and the result would have 4 units.
    qsizetype keep = limit - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text + QChar(0x2026);
}

// Keeps a missing text missing, so that an absent file name does not turn into an empty one.
std::optional<QString> cut(std::optional<QString> text, int limit)
{
    if (text)
        return cut(std::move(*text), limit);
    return text;
}

// An address longer than the bound is no address the page can use: it is dropped, not cut.
QString address(std::optional<QString> text)
{
    // Missing and too long both give an empty string; exactly kChatwootMaxUrlChars is still
    // accepted.
    return text && text->size() <= kChatwootMaxUrlChars ? *text : QString();
}

}  // namespace

ChatwootServerMessage chatwootMessageFromJson(const Json& value)
{
    if (!value.is_object())
        throw std::runtime_error("message is not an object");
    ChatwootServerMessage parsed;
    ChatwootMessage& message = parsed.message;
    const auto id = value.contains("id") ? integer(value.at("id")) : std::nullopt;
    // Callers that read lists or events catch this and skip the one message.
    if (!id)
        throw std::runtime_error("message without id");
    message.id = *id;
    message.content = cut(text(value, "content"), kChatwootMaxContentChars);
    if (value.contains("message_type")) {
        const Json& type = value.at("message_type");
        // A string of digits such as "1" takes the numeric branch below; only real names are
        // compared here.
        if (type.is_string() && !integer(type)) {
            // The event stream names the types in some versions.
            const std::string name = type.get<std::string>();
            // Any other name becomes 2, so isFromAgent() is false for it. Without the key the type
            // stays 0.
            message.messageType = name == "outgoing" ? 1 : name == "incoming" ? 0 : 2;
        } else {
            message.messageType = static_cast<int>(integer(type).value_or(0));
        }
    }
    if (value.contains("created_at")) {
        const Json& created = value.at("created_at");
        // Seconds are written out in UTC, so the text ends in "Z". A string is kept as it is, and
        // one over 64 bytes leaves createdAt empty.
        if (created.is_number())
            message.createdAt =
                QDateTime::fromSecsSinceEpoch(integer(created).value_or(0), Qt::UTC).toString(Qt::ISODate);
        else if (created.is_string() && created.get_ref<const std::string&>().size() <= 64)
            message.createdAt = QString::fromStdString(created.get<std::string>());
    }
    if (value.contains("attachments") && value.at("attachments").is_array()) {
        for (const Json& element : value.at("attachments")) {
            if (!element.is_object())
                continue;
            // Counts accepted attachments only: entries that are not objects are skipped without
            // using up a place.
            if (message.attachments.size() >= kChatwootMaxAttachments)
                break;
            ChatwootAttachment attachment;
            attachment.fileType = cut(text(element, "file_type").value_or(QString()), kChatwootMaxNameChars);
            attachment.dataUrl = address(text(element, "data_url"));
            attachment.thumbUrl = address(text(element, "thumb_url"));
            attachment.fileName = cut(text(element, "file_name"), kChatwootMaxNameChars);
            message.attachments.append(attachment);
        }
    }
    if (value.contains("sender") && value.at("sender").is_object()) {
        const Json& sender = value.at("sender");
        ChatwootSender who;
        if (sender.contains("id"))
            who.id = integer(sender.at("id"));
        who.name = cut(text(sender, "name").value_or(QString()), kChatwootMaxNameChars);
        // The thumbnail is used only when avatar_url is missing or unreadable. An avatar_url that
        // is empty or too long still wins and gives an empty address.
        who.avatarUrl = address(text(sender, "avatar_url").has_value() ? text(sender, "avatar_url") : text(sender, "thumbnail"));
        who.type = cut(text(sender, "type").value_or(QString()), kChatwootMaxNameChars);
        message.sender = who;
    }
    parsed.echoId = cut(text(value, "echo_id"), kChatwootMaxNameChars);
    // If this key is present it decides alone, giving 0 when unreadable; the nested conversation
    // object is asked only when the key is absent.
    if (value.contains("conversation_id"))
        parsed.conversationId = integer(value.at("conversation_id")).value_or(0);
    else if (value.contains("conversation") && value.at("conversation").is_object()
             && value.at("conversation").contains("id"))
        parsed.conversationId = integer(value.at("conversation").at("id")).value_or(0);
    // Anything but a JSON boolean leaves isPrivate at its default.
    if (value.contains("private") && value.at("private").is_boolean())
        parsed.isPrivate = value.at("private").get<bool>();
    return parsed;
}

Json chatwootMessageToJson(const ChatwootMessage& message)
{
    Json json = Json::object();
    json["id"] = message.id;
    // Null keeps missing content apart from empty content when the message is read back.
    json["content"] = message.content ? Json(utf8(*message.content)) : Json(nullptr);
    json["message_type"] = message.messageType;
    json["created_at"] = utf8(message.createdAt);
    Json attachments = Json::array();
    for (const ChatwootAttachment& attachment : message.attachments) {
        Json item = Json::object();
        item["file_type"] = utf8(attachment.fileType);
        item["data_url"] = utf8(attachment.dataUrl);
        item["thumb_url"] = utf8(attachment.thumbUrl);
        // Left out when absent, because an empty string would be read back as a name that exists.
        // The sender and its id are treated alike.
        if (attachment.fileName)
            item["file_name"] = utf8(*attachment.fileName);
        attachments.push_back(std::move(item));
    }
    json["attachments"] = std::move(attachments);
    if (message.sender) {
        Json sender = Json::object();
        if (message.sender->id)
            sender["id"] = *message.sender->id;
        sender["name"] = utf8(message.sender->name);
        sender["avatar_url"] = utf8(message.sender->avatarUrl);
        sender["type"] = utf8(message.sender->type);
        json["sender"] = std::move(sender);
    }
    return json;
}

qint64 chatwootMessageSeconds(const QString& createdAt)
{
    // This format takes times with or without milliseconds; a time without an offset is read as
    // local time.
    const QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (time.isValid())
        return time.toSecsSinceEpoch();
    bool ok = false;
    // Covers strings of plain seconds, which reading passes on unchanged: "90" gives 90.
    // Unreadable text gives 0, the same result as the epoch itself.
    const qint64 seconds = createdAt.trimmed().toLongLong(&ok);
    return ok ? seconds : 0;
}

}  // namespace app
