/*
 * Flattens an UpdateInfo for the update check: only the "windows" download is carried over, and a
 * missing one becomes an empty text.
 */
#include "config/update_check_result.h"

namespace app {

UpdateCheckResult UpdateCheckResult::fromUpdateInfo(const UpdateInfo& info)
{
    UpdateCheckResult result;
    result.latestVersion = info.latestVersion;
    result.releaseNotes = info.releaseNotes;
    result.isMandatory = info.isMandatory;
    result.windowsUrl = info.downloadUrl(QStringLiteral("windows")).value_or(QString());
    return result;
}

}  // namespace app
