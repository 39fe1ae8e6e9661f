/*
 * Reads the customer-service section from JSON, writes it back and tells whether a channel has
 * enough settings to be offered. The top-level reader passes the nested objects to the Crisp and
 * Chatwoot readers, and an exception from any of them ends the reading of the whole section. The
 * availability checks treat an empty text like an absent one, while the nested writers test just
 * for a value.
 */
#include "config/customer_service_config.h"

namespace app {
namespace {

bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

}  // namespace

QString customerServiceTypeName(CustomerServiceType type)
{
    switch (type) {
    case CustomerServiceType::none: return QStringLiteral("none");
    case CustomerServiceType::crisp: return QStringLiteral("crisp");
    case CustomerServiceType::chatwoot: return QStringLiteral("chatwoot");
    case CustomerServiceType::custom: return QStringLiteral("custom");
    }
    // Reached when the enum holds a number outside its four enumerators, for example after a cast,
    // since each case above returns.
    return QStringLiteral("none");
}

QString toString(CustomerServiceType type)
{
    return QStringLiteral("CustomerServiceType.") + customerServiceTypeName(type);
}

CrispConfig CrispConfig::fromJson(const Json& object)
{
    CrispConfig crisp;
    crisp.websiteId = ConfigJson::optText(object, "websiteId", "customerService.crisp.websiteId");
    return crisp;
}

Json CrispConfig::toJson() const
{
    Json out = Json::object();
    if (websiteId)
        out["websiteId"] = ConfigJson::toStd(*websiteId);
    return out;
}

bool ChatwootConfig::hasWebsiteWidget() const
{
    return present(baseUrl) && present(websiteToken);
}

bool ChatwootConfig::hasInbox() const
{
    // Shares baseUrl with the website chat but not the token: a server with an inbox identifier
    // and no websiteToken passes here and fails hasWebsiteWidget().
    return present(baseUrl) && present(inboxIdentifier);
}

ChatwootConfig ChatwootConfig::fromJson(const Json& object)
{
    ChatwootConfig chatwoot;
    const Json& attributes = ConfigJson::member(object, "customAttributes");
    // A value of another type is passed over without raising and leaves the attributes empty.
    if (attributes.is_array()) {
        for (const Json& element : attributes)
            chatwoot.customAttributes.append(ConfigJson::textForm(element));
    }
    chatwoot.baseUrl = ConfigJson::optText(object, "baseUrl", "customerService.chatwoot.baseUrl");
    chatwoot.websiteToken = ConfigJson::optText(object, "websiteToken", "customerService.chatwoot.websiteToken");
    chatwoot.inboxIdentifier = ConfigJson::optText(object, "inboxIdentifier", "customerService.chatwoot.inboxIdentifier");
    chatwoot.identityValidationKey =
        ConfigJson::optText(object, "identityValidationKey", "customerService.chatwoot.identityValidationKey");
    return chatwoot;
}

Json ChatwootConfig::toJson() const
{
    Json out = Json::object();
    if (baseUrl)
        out["baseUrl"] = ConfigJson::toStd(*baseUrl);
    if (websiteToken)
        out["websiteToken"] = ConfigJson::toStd(*websiteToken);
    if (inboxIdentifier)
        out["inboxIdentifier"] = ConfigJson::toStd(*inboxIdentifier);
    if (identityValidationKey)
        out["identityValidationKey"] = ConfigJson::toStd(*identityValidationKey);
    // An empty list leaves the key out, which reads back as the same empty list.
    if (!customAttributes.isEmpty())
        out["customAttributes"] = ConfigJson::textList(customAttributes);
    return out;
}

bool CustomerServiceConfig::hasCustom() const
{
    // Trimming makes a script of spaces count as missing here, although toJson() still writes it
    // because it tests for emptiness alone.
    return custom && !custom->trimmed().isEmpty();
}

bool CustomerServiceConfig::isConfigured() const
{
    if (present(crisp.websiteId))
        return true;
    // Either Chatwoot mode is enough; the identity validation key and the custom attributes take
    // no part in the decision.
    if (chatwoot.hasInbox() || chatwoot.hasWebsiteWidget())
        return true;
    return hasCustom();
}

CustomerServiceConfig CustomerServiceConfig::fromJson(const Json& value)
{
    CustomerServiceConfig config;
    if (value.is_null())
        return config;
    if (!value.is_object())
        ConfigJson::fail("customerService", "an object");

    const Json& crisp = ConfigJson::member(value, "crisp");
    // Null keeps the default part. Another type raises, and since config is a local object, the
    // parts already read are lost with it.
    if (crisp.is_object())
        config.crisp = CrispConfig::fromJson(crisp);
    else if (!crisp.is_null())
        ConfigJson::fail("customerService.crisp", "an object");

    const Json& chatwoot = ConfigJson::member(value, "chatwoot");
    if (chatwoot.is_object())
        config.chatwoot = ChatwootConfig::fromJson(chatwoot);
    else if (!chatwoot.is_null())
        ConfigJson::fail("customerService.chatwoot", "an object");

    config.custom = ConfigJson::optText(value, "custom", "customerService.custom");
    // The fallback true repeats the member's initial value, so a null section and an object
    // without this key agree; change both together.
    config.showFirstTimeGuide = ConfigJson::boolean(value, "showFirstTimeGuide", true, "customerService.showFirstTimeGuide");
    return config;
}

Json CustomerServiceConfig::toJson() const
{
    Json out = Json::object();
    // Both nested objects are written even when nothing is set, so a default configuration gives
    // two empty objects and showFirstTimeGuide true, which fromJson() accepts as unset channels.
    out["crisp"] = crisp.toJson();
    out["chatwoot"] = chatwoot.toJson();
    if (custom && !custom->isEmpty())
        out["custom"] = ConfigJson::toStd(*custom);
    out["showFirstTimeGuide"] = showFirstTimeGuide;
    return out;
}

}  // namespace app
