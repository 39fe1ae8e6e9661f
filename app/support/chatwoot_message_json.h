#pragma once

#include "support/chatwoot_message.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace app {

// A message as the Chatwoot server sends it, with what the client needs beyond the message itself.
struct ChatwootServerMessage {
    ChatwootMessage message;
    // Set on a message that this client sent, when the server repeats it.
    std::optional<QString> echoId;
    // The conversation the server filed it under (0 when the reply did not say).
    qint64 conversationId = 0;
    bool isPrivate = false;
};

// Lenient: numbers as numbers or texts, null as absent, a number of seconds as created-at turned into
// ISO-8601 UTC; attachments that are not objects are left out. Throws std::runtime_error when the
// value is not an object or has no id.
ChatwootServerMessage chatwootMessageFromJson(const nlohmann::ordered_json& value);
// The form kept in the local store (read back by chatwootMessageFromJson).
nlohmann::ordered_json chatwootMessageToJson(const ChatwootMessage& message);

// Seconds since the epoch of a created-at text: ISO-8601 first, then a decimal number of seconds,
// else 0.
qint64 chatwootMessageSeconds(const QString& createdAt);

}  // namespace app
