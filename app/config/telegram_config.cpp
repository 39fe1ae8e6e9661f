/*
 * Converts the Telegram settings between JSON and TelegramConfig. The fields are independent: each
 * one that is unset is left out by toJson, so a default TelegramConfig is written as an empty
 * object, which reads back as the same default.
 */
#include "config/telegram_config.h"

namespace app {

TelegramConfig TelegramConfig::fromJson(const Json& value)
{
    TelegramConfig telegram;
    if (!value.is_object())
        return telegram;
    telegram.groupUrl = ConfigJson::optText(value, "groupUrl", "telegram.groupUrl");
    telegram.channelUrl = ConfigJson::optText(value, "channelUrl", "telegram.channelUrl");
    telegram.binding = ConfigJson::optBool(value, "binding", "telegram.binding");
    return telegram;
}

Json TelegramConfig::toJson() const
{
    Json out = Json::object();
    if (groupUrl)
        out["groupUrl"] = ConfigJson::toStd(*groupUrl);
    if (channelUrl)
        out["channelUrl"] = ConfigJson::toStd(*channelUrl);
    if (binding)
        out["binding"] = *binding;
    return out;
}

}  // namespace app
