#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One site for invitation links: "<url><path>?<param>=<code>".
struct InviteUrlConfig {
    QString url;
    QString path = QStringLiteral("/#/register");
    QString param = QStringLiteral("code");
    std::optional<QString> name;

    // Given an object; a field of a wrong type raises.
    static InviteUrlConfig fromJson(const Json& object);
    Json toJson() const;
    QString toString() const;
};

// "inviteUrls": a list of objects or texts, or one text; entries without a URL are dropped.
QList<InviteUrlConfig> readInviteUrls(const Json& value);

}  // namespace app
