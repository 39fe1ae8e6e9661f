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

    // The registration link carrying an invitation code: the URL without trailing "/", the path
    // (a "/" put in front unless it begins with "/" or "#"), "?", param, "=", code; nothing escaped.
    QString buildLink(const QString& code) const;
    // The title of the link: the name, else the URL's host (empty for a URL without scheme).
    QString displayHost() const;
    Json toJson() const;
    QString toString() const;
};

// "inviteUrls": a list of objects or texts, or one text; entries without a URL are dropped.
QList<InviteUrlConfig> readInviteUrls(const Json& value);

}  // namespace app
