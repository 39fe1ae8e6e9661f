#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One quick-link tile of the profile page.
struct QuickLinkItem {
    QString name;
    std::optional<QString> iconDark;
    std::optional<QString> iconLight;
    std::optional<QString> iconSvgDark;
    std::optional<QString> iconSvgLight;
    QString url;

    // "name" and "url" are required texts, the icons texts when given; anything else raises.
    static QuickLinkItem fromJson(const Json& object);
};

// The quick links: the elements of a list that read as items, in order (others are skipped).
struct QuickLinksConfig {
    QList<QuickLinkItem> items;

    static QuickLinksConfig fromList(const Json& list);
};

// The reading of the value of "quickLinks": a URL or DNS name to fetch from, or the items inline.
struct QuickLinksSource {
    std::optional<QString> url;
    std::optional<QString> dns;
    std::optional<QuickLinksConfig> items;

    bool hasInlineItems() const { return items && !items->items.isEmpty(); }
    bool hasUrl() const { return url && !url->isEmpty(); }
    bool hasDns() const { return dns && !dns->isEmpty(); }
    bool isConfigured() const { return hasUrl() || hasDns(); }

    // A "url" or "dns" of an object that is not a text raises.
    static QuickLinksSource fromValue(const Json& value);
};

}  // namespace app
