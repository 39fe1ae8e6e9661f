#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>

namespace app {

// One of the service's websites ("officialWebsites").
struct OfficialWebsite {
    QString name = QStringLiteral("官网");
    QString url;
    // Also offered as an invitation site, with `registerPath` and `param`.
    bool isInviteUrl = false;
    QString registerPath = QStringLiteral("/#/register");
    QString param = QStringLiteral("code");
    // Offered in the more-options menu.
    bool showInMenu = true;

    static OfficialWebsite fromJson(const Json& object);

    // The registration link of this website carrying an invitation code (as InviteUrlConfig::buildLink).
    QString buildInviteLink(const QString& code) const;
    Json toJson() const;
};

// "officialWebsites": a list of objects (another element raises); entries without a URL are dropped.
QList<OfficialWebsite> readOfficialWebsites(const Json& value);

}  // namespace app
