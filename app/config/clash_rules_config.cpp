/*
 * Turns remote rule template entries from JSON into structs and back, and reads the whole list out
 * of the configuration document. The list reader picks the key, converts its elements one by one
 * through fromJson and keeps those with a URL. A missing or null text keeps the struct's default,
 * while a value of another type raises.
 */
#include "config/clash_rules_config.h"

namespace app {

ClashRulesConfig ClashRulesConfig::fromJson(const Json& object)
{
    ClashRulesConfig config;
    config.url = ConfigJson::text(object, "url", config.url, "clashRulesUrls.url");
    config.name = ConfigJson::text(object, "name", config.name, "clashRulesUrls.name");
    config.mode = ConfigJson::text(object, "mode", config.mode, "clashRulesUrls.mode");
    config.priority = ConfigJson::text(object, "priority", config.priority, "clashRulesUrls.priority");
    return config;
}

Json ClashRulesConfig::toJson() const
{
    Json out = Json::object();
    out["url"] = ConfigJson::toStd(url);
    out["name"] = ConfigJson::toStd(name);
    out["mode"] = ConfigJson::toStd(mode);
    out["priority"] = ConfigJson::toStd(priority);
    return out;
}

QString ClashRulesConfig::toString() const
{
    return QStringLiteral("ClashRulesConfig(url: %1, mode: %2, priority: %3)").arg(url, mode, priority);
}

QList<ClashRulesConfig> readClashRulesUrls(const Json& document)
{
    const Json* value = &ConfigJson::member(document, "clashRulesUrls");
    // A missing key also reads as JSON null, so absent and null both lead to the second key.
    if (value->is_null())
        value = &ConfigJson::member(document, "clashRulesUrl");
    QList<ClashRulesConfig> list;
    // A value that is not a list, such as a single object, gives an empty list without an error.
    if (!value->is_array())
        return list;
    for (const Json& element : *value) {
        if (!element.is_object())
            ConfigJson::fail("clashRulesUrls", "a list of objects");
        ClashRulesConfig config = ClashRulesConfig::fromJson(element);
        if (!config.url.isEmpty())
            list.append(config);
    }
    return list;
}

}  // namespace app
