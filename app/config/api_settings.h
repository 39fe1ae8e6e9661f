#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace app {

// One panel API base URL with its subscription mark.
struct ApiUrlItem {
    QString url;
    bool isSubscription = false;

    // One element of "urls": a text is the URL as it is, an object has "url" (a text) and
    // "isSubscription" (a boolean); anything else gives an empty url.
    static ApiUrlItem fromJson(const Json& element);
    Json toJson() const;
};

// "apiSettings": the panel API base URLs, the request-path encryption settings and the subscription
// hosts.
struct ApiSettings {
    // Panel API base URLs in configured order, each without trailing "/".
    QStringList urls;
    // The same URLs with their subscription mark (the placeholder of the built-in default has none).
    QList<ApiUrlItem> urlItems;
    QString key;
    QString path;
    QStringList subscriptionUrls;
    QString subscriptionPrefix = QStringLiteral("/sub");

    // Absent or null gives the default; any value but an object raises.
    static ApiSettings fromJson(const Json& value);
    Json toJson() const;
    // The key is masked: "*****" when set, else nothing.
    QString toString() const;
};

}  // namespace app
