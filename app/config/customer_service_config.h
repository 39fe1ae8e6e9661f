#pragma once

#include "config/config_json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The customer-service channel that the configuration selects.
enum class CustomerServiceType { none, crisp, chatwoot, custom };

QString customerServiceTypeName(CustomerServiceType type);
// "CustomerServiceType.<name>".
QString toString(CustomerServiceType type);

// The Crisp hosted chat.
struct CrispConfig {
    std::optional<QString> websiteId;

    static CrispConfig fromJson(const Json& object);
    Json toJson() const;
};

// The Chatwoot server with its website chat and its API inbox.
struct ChatwootConfig {
    std::optional<QString> baseUrl;
    std::optional<QString> websiteToken;
    std::optional<QString> inboxIdentifier;
    std::optional<QString> identityValidationKey;
    QStringList customAttributes;

    // The embeddable website chat can be offered: a server and a website token.
    bool hasWebsiteWidget() const;
    // The native chat page can be offered: a server and an inbox identifier.
    bool hasInbox() const;

    static ChatwootConfig fromJson(const Json& object);
    Json toJson() const;
};

// "customerService": which customer-service system the client offers and its settings.
struct CustomerServiceConfig {
    CrispConfig crisp;
    ChatwootConfig chatwoot;
    // The script text of the custom customer-service page.
    std::optional<QString> custom;
    bool showFirstTimeGuide = true;

    // The custom script is present and not blank.
    bool hasCustom() const;
    // Crisp, a Chatwoot inbox or website chat, or a custom page is configured.
    bool isConfigured() const;

    // Absent or null gives the default; any value but an object raises, as does a bad field.
    static CustomerServiceConfig fromJson(const Json& value);
    Json toJson() const;
};

}  // namespace app
