/*
 * Reads, queries and writes the update section of the configuration. Downloads are held as a list
 * of pairs, not a map, so lookups scan it in order and names compare case-sensitively. Reading is
 * strict about types, while a null "downloads" simply leaves the list empty.
 */
#include "config/update_info.h"

#include <QStringList>

namespace app {

std::optional<QString> UpdateInfo::downloadUrl(const QString& platform) const
{
    // The first entry wins if a name occurs twice; toJson, which assigns by key, would keep the
    // last.
    for (const auto& [name, url] : downloads) {
        if (name == platform)
            return url;
    }
    return std::nullopt;
}

QStringList UpdateInfo::platforms() const
{
    QStringList names;
    for (const auto& entry : downloads)
        names.append(entry.first);
    return names;
}

UpdateInfo UpdateInfo::fromJson(const Json& object)
{
    UpdateInfo info;
    const Json& downloads = ConfigJson::member(object, "downloads");
    if (downloads.is_object()) {
        for (auto it = downloads.begin(); it != downloads.end(); ++it) {
            const Json& url = it.value();
            if (!url.is_string())
                ConfigJson::fail("updateInfo.downloads", "texts");
            // The type check above must come first, because get_ref to a string throws on any
            // other JSON type.
            info.downloads.append({ConfigJson::toQString(it.key()), ConfigJson::toQString(url.get_ref<const std::string&>())});
        }
    } else if (!downloads.is_null()) {
        ConfigJson::fail("updateInfo.downloads", "an object");
    }
    info.latestVersion = ConfigJson::text(object, "latestVersion", QString(), "updateInfo.latestVersion");
    info.releaseNotes = ConfigJson::text(object, "releaseNotes", QString(), "updateInfo.releaseNotes");
    info.isMandatory = ConfigJson::boolean(object, "isMandatory", false, "updateInfo.isMandatory");
    return info;
}

Json UpdateInfo::toJson() const
{
    Json out = Json::object();
    out["latestVersion"] = ConfigJson::toStd(latestVersion);
    out["releaseNotes"] = ConfigJson::toStd(releaseNotes);
    out["isMandatory"] = isMandatory;
    Json map = Json::object();
    for (const auto& [name, url] : downloads)
        map[ConfigJson::toStd(name)] = ConfigJson::toStd(url);
    out["downloads"] = std::move(map);
    return out;
}

QString UpdateInfo::toString() const
{
    // The multi-argument arg fills all places in one pass, so a "%2" inside the version text is
    // not expanded again.
    return QStringLiteral("UpdateInfo(latestVersion: %1, isMandatory: %2, downloads: [%3])")
        .arg(latestVersion, isMandatory ? QStringLiteral("true") : QStringLiteral("false"),
             platforms().join(QLatin1String(", ")));
}

}  // namespace app
