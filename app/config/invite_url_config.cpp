/*
 * Reads the invitation sites from a list or a single text and writes a site back as JSON. Objects
 * and plain texts end up in the same struct, a text supplying just the URL while the path and
 * param keep their defaults.
 */
#include "config/invite_url_config.h"

namespace app {
namespace {

InviteUrlConfig fromText(const QString& text)
{
    InviteUrlConfig config;
    // Trailing slashes may stay here, because buildLink() strips them when it joins the link.
    config.url = text;
    return config;
}

}  // namespace

InviteUrlConfig InviteUrlConfig::fromJson(const Json& object)
{
    InviteUrlConfig config;
    config.url = ConfigJson::withoutTrailingSlashes(ConfigJson::text(object, "url", QString(), "inviteUrls.url"));
    // The member's initial value serves as the fallback, so the default path and param are stated
    // in the header alone.
    config.path = ConfigJson::text(object, "path", config.path, "inviteUrls.path");
    config.param = ConfigJson::text(object, "param", config.param, "inviteUrls.param");
    config.name = ConfigJson::optText(object, "name", "inviteUrls.name");
    return config;
}

Json InviteUrlConfig::toJson() const
{
    Json out = Json::object();
    out["url"] = ConfigJson::toStd(url);
    out["path"] = ConfigJson::toStd(path);
    out["param"] = ConfigJson::toStd(param);
    if (name)
        out["name"] = ConfigJson::toStd(*name);
    return out;
}

QString InviteUrlConfig::toString() const
{
    return QStringLiteral("InviteUrlConfig(url: %1, path: %2, param: %3, name: %4)")
        .arg(url, path, param, name.value_or(QStringLiteral("null")));
}

QList<InviteUrlConfig> readInviteUrls(const Json& value)
{
    QList<InviteUrlConfig> list;
    if (value.is_array()) {
        for (const Json& element : value) {
            // Elements of other types, such as numbers, are skipped, but an object with a badly
            // typed field raises and gives up the whole list.
            if (element.is_object())
                list.append(InviteUrlConfig::fromJson(element));
            else if (element.is_string() && !element.get_ref<const std::string&>().empty())
                list.append(fromText(ConfigJson::toQString(element.get_ref<const std::string&>())));
        }
    } else if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
        list.append(fromText(ConfigJson::toQString(value.get_ref<const std::string&>())));
    }
    // Empty texts were passed over above, so this catches objects without a URL: a list of {} and
    // "a" leaves one entry.
    list.removeIf([](const InviteUrlConfig& entry) { return entry.url.isEmpty(); });
    return list;
}

}  // namespace app
