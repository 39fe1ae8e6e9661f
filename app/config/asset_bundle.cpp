/*
 * Finds an asset's text in a process-wide cache, then on disk, then among the Qt resources, and
 * caches it under the path as given. Cached entries do not record their root, so setRoot has to
 * clear them when it changes the folder. Failures are not cached, so a later call tries again.
 */
#include "config/asset_bundle.h"

#include "platform/standard_paths.h"

#include <QFile>
#include <QFileInfo>

namespace app {

QHash<QString, QString>& AssetBundle::cache()
{
    static QHash<QString, QString> texts;
    return texts;
}

QString& AssetBundle::rootOverride()
{
    static QString folder;
    return folder;
}

QString AssetBundle::root()
{
    return rootOverride().isEmpty() ? StandardPaths::executableDir() + QStringLiteral("/data") : rootOverride();
}

void AssetBundle::setRoot(const QString& folder)
{
    rootOverride() = folder;
    cache().clear();
}

QString AssetBundle::loadString(const QString& assetPath)
{
    if (const auto it = cache().constFind(assetPath); it != cache().cend())
        return *it;
    // The check refuses ".." anywhere in the path, even within a name such as "a..b".
    if (assetPath.isEmpty() || assetPath.contains(QStringLiteral("..")))
        throw AssetError(("Unable to load asset: " + assetPath).toStdString());
    QString path = root() + QLatin1Char('/') + assetPath;
    if (!QFileInfo::exists(path))
        path = QStringLiteral(":/") + assetPath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AssetError(("Unable to load asset: " + assetPath).toStdString());
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    cache().insert(assetPath, text);
    return text;
}

}  // namespace app
