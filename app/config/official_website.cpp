/*
 * Reads the "officialWebsites" list of the configuration and writes single entries back.
 * readOfficialWebsites checks each element and lets OfficialWebsite::fromJson fill in the defaults
 * before it decides whether the entry is kept.
 */
#include "config/official_website.h"

namespace app {

OfficialWebsite OfficialWebsite::fromJson(const Json& object)
{
    OfficialWebsite site;
    // Each fallback is the member's own initial value, so the defaults are set in the struct
    // alone.
    site.name = ConfigJson::text(object, "name", site.name, "officialWebsites.name");
    site.url = ConfigJson::text(object, "url", site.url, "officialWebsites.url");
    site.isInviteUrl = ConfigJson::boolean(object, "isInviteUrl", site.isInviteUrl, "officialWebsites.isInviteUrl");
    site.registerPath = ConfigJson::text(object, "registerPath", site.registerPath, "officialWebsites.registerPath");
    site.param = ConfigJson::text(object, "param", site.param, "officialWebsites.param");
    site.showInMenu = ConfigJson::boolean(object, "showInMenu", site.showInMenu, "officialWebsites.showInMenu");
    return site;
}

Json OfficialWebsite::toJson() const
{
    // Every field is written, defaults included, so a written entry keeps its meaning even if a
    // default changes later.
    Json out = Json::object();
    out["name"] = ConfigJson::toStd(name);
    out["url"] = ConfigJson::toStd(url);
    out["isInviteUrl"] = isInviteUrl;
    out["registerPath"] = ConfigJson::toStd(registerPath);
    out["param"] = ConfigJson::toStd(param);
    out["showInMenu"] = showInMenu;
    return out;
}

QList<OfficialWebsite> readOfficialWebsites(const Json& value)
{
    QList<OfficialWebsite> list;
    if (!value.is_array())
        return list;
    for (const Json& element : value) {
        // This raises out of the loop, so one such element also discards the entries already
        // collected.
        if (!element.is_object())
            ConfigJson::fail("officialWebsites", "a list of objects");
        OfficialWebsite site = OfficialWebsite::fromJson(element);
        if (!site.url.isEmpty())
            list.append(site);
    }
    return list;
}

}  // namespace app
