#pragma once

#include "config/update_check_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// Compares two dotted versions by their first three numbers: 1 when `latest` is newer, -1 when
// `current` is newer, 0 when they count as equal. A piece that is not a whole number counts as 0.
int compareVersions(const QString& current, const QString& latest);

// Learns about new versions from the remote configuration's update information. Keeps nothing
// between calls.
class VersionService {
public:
    static VersionService& instance();

    VersionService(const VersionService&) = delete;
    VersionService& operator=(const VersionService&) = delete;

    // Refreshes the configuration and gives the newer version when it has a Windows download; nothing
    // otherwise or when the check fails. Never throws.
    QCoro::Task<std::optional<UpdateCheckResult>> checkForUpdate();

    // The installed version; the application information's unless a test gives another reader (which
    // may throw).
    void setInstalledVersionReader(std::function<QString()> reader) { _installedVersion = std::move(reader); }

private:
    VersionService() = default;
    QString installedVersion() const;

    std::function<QString()> _installedVersion;
};

}  // namespace app
