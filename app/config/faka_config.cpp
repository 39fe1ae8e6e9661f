/*
 * Reads the card-shop section over its defaults and gives it back as JSON or as one line of text.
 * The base URL is tidied while it is read, so the output methods use it as it is held.
 */
#include "config/faka_config.h"

namespace app {

QString FakaConfig::builtinBaseUrl()
{
    return QStringLiteral("https://shop.example.com");
}

FakaConfig FakaConfig::fromJson(const Json& value)
{
    FakaConfig config;
    if (value.is_null())
        return config;
    if (!value.is_object())
        ConfigJson::fail("faka", "an object");
    config.enabled = ConfigJson::boolean(value, "enabled", false, "faka.enabled");
    if (const auto baseUrl = ConfigJson::optText(value, "baseUrl", "faka.baseUrl")) {
        // Trimming comes before the slash test, so "shop/ " becomes "shop"; the other way round
        // the slash would stay.
        QString url = baseUrl->trimmed();
        if (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        config.baseUrl = url;
    }
    config.agentId = ConfigJson::optInteger(value, "agentId", "faka.agentId");
    config.title = ConfigJson::text(value, "title", QStringLiteral("卡密商城"), "faka.title");
    return config;
}

Json FakaConfig::toJson() const
{
    Json out = Json::object();
    out["enabled"] = enabled;
    out["baseUrl"] = ConfigJson::toStd(baseUrl);
    if (agentId)
        out["agentId"] = *agentId;
    out["title"] = ConfigJson::toStd(title);
    return out;
}

QString FakaConfig::toString() const
{
    // One arg() call with three texts fills the places in a single pass, so a "%3" inside the URL
    // is not replaced.
    return QStringLiteral("FakaConfig(enabled: %1, baseUrl: %2, agentId: %3)")
        .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"), baseUrl,
             agentId ? QString::number(*agentId) : QStringLiteral("null"));
}

}  // namespace app
