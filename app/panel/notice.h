#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

struct NoticeItemConfig;

// One notice of the panel, of the SSPanel Metron announcement page or of the configuration.
struct Notice {
    qint64 id = 0;
    QString title;
    QString content;
    std::optional<QString> imgUrl;
    QStringList tags;
    bool show = true;
    std::optional<qint64> sort;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    // Raises ModelReadError when "id" is missing or not an integer, or a typed key is mistyped.
    static Notice fromJson(const PanelJson::Json& object);
    // A configured notice: id + 100000, the tag "弹窗" when it pops up, times from createdAt or now.
    static Notice fromConfigItem(const NoticeItemConfig& item);
    PanelJson::Json toJson() const;
    QString toString() const;

    // A notice that opens by itself: one of its tags contains "弹窗".
    bool isPopup() const;
    // Notices are the same notice when their ids are equal.
    bool operator==(const Notice& other) const { return id == other.id; }
};

// One reply's worth of notices and the number the source reports.
struct NoticeList {
    QList<Notice> notices;
    qint64 total = 0;
    // False for sources without pages (SSPanel Metron announcements, the configured notices alone):
    // they answer every page with the whole list.
    bool paged = true;

    // Notices from "data" (a list or null), total from "total" (default: their number).
    static NoticeList fromJson(const PanelJson::Json& object);
};

}  // namespace app
