#pragma once

#include "config/config_json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace app {

// "updateInfo": the latest client version and its downloads.
struct UpdateInfo {
    QString latestVersion;
    QString releaseNotes;
    bool isMandatory = false;
    // Operating-system name to download URL, in the document's order.
    QList<QPair<QString, QString>> downloads;

    // The download for one operating system ("windows").
    std::optional<QString> downloadUrl(const QString& platform) const;
    QStringList platforms() const;

    // Given an object; a field of a wrong type raises.
    static UpdateInfo fromJson(const Json& object);
    Json toJson() const;
    QString toString() const;
};

}  // namespace app
