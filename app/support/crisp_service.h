#pragma once

#include "panel/user.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// Crisp's hosted chat page, opened in a web-view window for the user handed over to customer service.
class CrispService {
public:
    // Crisp's embed-chat origin.
    static constexpr const char* kEmbedOrigin = "https://go.crisp.chat";

    // A Crisp website id is configured.
    static bool isConfigured();
    // The hosted chat for the website id (as configured), with the user's e-mail and nickname when
    // there is a user.
    static QString chatUrl(const QString& websiteId, const std::optional<User>& user);
    // The same with the e-mail and the nickname written as "[REDACTED]", for the log.
    static QString loggedChatUrl(const QString& websiteId, const std::optional<User>& user);
    // Opens the configured chat; completes when its window is closed.
    static QCoro::Task<> open();
    static QCoro::Task<> openChat(QString websiteId);
};

// UTF-8 percent-encoding that keeps letters, digits and - _ . ! ~ * ' ( ) (a blank is %20).
QString uriComponent(const QString& text);

}  // namespace app
