/*
 * Works out each folder anew on every call, taking a non-empty override first and the system's
 * answer second. The overrides live in one function-local static, so a change affects later calls
 * but not paths already returned. Getters that build on another getter, as coreHome does on
 * userProfile, follow its override too. The functions only compose paths and create no folder.
 */
#include "platform/standard_paths.h"

#include "platform/app_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace app {

StandardPaths::Overrides& StandardPaths::overrides()
{
    static Overrides value;
    return value;
}

void StandardPaths::setOverrides(const Overrides& value)
{
    // Replaces the whole set: a field left empty in the new value drops the override set before.
    overrides() = value;
}

void StandardPaths::clearOverrides()
{
    overrides() = Overrides();
}

QString StandardPaths::applicationSupport()
{
    if (!overrides().applicationSupport.isEmpty())
        return overrides().applicationSupport;
    const AppInfo& info = AppInfo::current();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + info.companyName
        + QLatin1Char('/') + info.name;
}

QString StandardPaths::temporary()
{
    return overrides().temporary.isEmpty() ? QDir::tempPath() : overrides().temporary;
}

QString StandardPaths::downloads()
{
    if (!overrides().downloads.isEmpty())
        return overrides().downloads;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Goes through temporary(), so an override of that folder also applies to this fallback.
    return path.isEmpty() ? temporary() : path;
}

QString StandardPaths::pictures()
{
    if (!overrides().pictures.isEmpty())
        return overrides().pictures;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return path.isEmpty() ? QDir::homePath() + QStringLiteral("/Pictures") : path;
}

QString StandardPaths::userProfile()
{
    if (!overrides().home.isEmpty())
        return overrides().home;
    const QString profile = qEnvironmentVariable("USERPROFILE");
    return profile.isEmpty() ? QDir::homePath() : profile;
}

QString StandardPaths::coreHome()
{
    return userProfile() + QStringLiteral("/.config/mihomo");
}

QString StandardPaths::executableDir()
{
    if (!overrides().executableDir.isEmpty())
        return overrides().executableDir;
    return QCoreApplication::applicationDirPath();
}

}  // namespace app
