#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>

namespace app {

// One remote rule template for the proxy core's configuration ("clashRulesUrls").
struct ClashRulesConfig {
    QString url;
    QString name;
    // "replace" (any letter case) replaces the generated rules; anything else merges.
    QString mode = QStringLiteral("merge");
    // "low" (any letter case) puts the template's rules last; anything else first.
    QString priority = QStringLiteral("high");

    static ClashRulesConfig fromJson(const Json& object);
    Json toJson() const;
    QString toString() const;
};

// The value of "clashRulesUrls", or of "clashRulesUrl" when that key is absent or null, read from the
// document: a list of objects (another element raises); entries without a URL are dropped.
QList<ClashRulesConfig> readClashRulesUrls(const Json& document);

}  // namespace app
