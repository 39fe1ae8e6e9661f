#pragma once

#include "config/update_info.h"

#include <QString>

namespace app {

// A newer version found by the update check, with its Windows download ("" when none is named).
struct UpdateCheckResult {
    QString latestVersion;
    QString releaseNotes;
    bool isMandatory = false;
    QString windowsUrl;

    static UpdateCheckResult fromUpdateInfo(const UpdateInfo& info);
};

}  // namespace app
