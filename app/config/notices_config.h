#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One notice written into the configuration.
struct NoticeItemConfig {
    qint64 id = 0;
    QString title;
    QString content;
    bool popup = false;
    bool show = true;
    // Seconds since the epoch.
    std::optional<qint64> createdAt;

    // Given an object; "id" falls back to "createdAt", then to 0.
    static NoticeItemConfig fromJson(const Json& object);
    Json toJson() const;
};

// "notices": notices shown beside or instead of the panel's.
struct NoticesConfig {
    bool fetchFromPanel = true;
    bool popupOnce = true;
    // Only items that are shown are kept.
    QList<NoticeItemConfig> items;

    // Absent or null gives the default; an object is read; any other value raises.
    static NoticesConfig fromSectionValue(const Json& value);
    Json toJson() const;
};

}  // namespace app
