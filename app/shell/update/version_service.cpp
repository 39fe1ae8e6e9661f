/*
 * Decides whether the configuration announces a newer version that can be downloaded for Windows.
 * A check refreshes the configuration, compares its version with the installed one and returns a
 * result only when the announced version is higher and has a download address. No news, no
 * download and an exception all give nothing; the log tells them apart.
 */
#include "shell/update/version_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/app_info.h"

#include <QStringList>

#include <exception>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"VersionService", message);
}

// A missing or non-numeric piece counts as 0, so "1.2" equals "1.2.0" and "3-beta" is read as 0.
int piece(const QStringList& pieces, int index)
{
    if (index >= pieces.size())
        return 0;
    bool ok = false;
    const int value = pieces[index].toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

// Gives 1 when latest is newer, -1 when current is newer. Pieces compare as numbers: 1.9.0 against
// 1.10.0 gives 1, since 9 < 10. A fourth piece is ignored.
int compareVersions(const QString& current, const QString& latest)
{
    const QStringList currentPieces = current.split(QLatin1Char('.'));
    const QStringList latestPieces = latest.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const int c = piece(currentPieces, i);
        const int l = piece(latestPieces, i);
        if (c < l)
            return 1;
        if (c > l)
            return -1;
    }
    return 0;
}

VersionService& VersionService::instance()
{
    static auto* service = new VersionService();  // never freed
    return *service;
}

QString VersionService::installedVersion() const
{
    return _installedVersion ? _installedVersion() : AppInfo::current().version;
}

QCoro::Task<std::optional<UpdateCheckResult>> VersionService::checkForUpdate()
{
    try {
        // A failed refresh reports itself; the check goes on with the configuration in memory.
        co_await AppConfigService::instance().refreshConfig();
        const UpdateInfo info = AppConfigService::instance().config().updateInfo;
        if (info.latestVersion.isEmpty()) {
            log(QStringLiteral("No update info in config"));
            co_return std::nullopt;
        }
        const QString installed = installedVersion();
        // Both 0 and -1 stop here, so an installed 2.1.0 is not offered 2.0.9.
        if (compareVersions(installed, info.latestVersion) < 1) {
            log(QStringLiteral("Already on latest version: ") + installed);
            co_return std::nullopt;
        }
        const std::optional<QString> url = info.downloadUrl(QStringLiteral("windows"));
        if (url && !url->isEmpty()) {
            log(QStringLiteral("New version available: ") + info.latestVersion);
            co_return UpdateCheckResult::fromUpdateInfo(info);
        }
        log(QStringLiteral("New version available but no download for windows"));
    } catch (const std::exception& error) {
        log(QStringLiteral("Error checking for update: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

}  // namespace app
