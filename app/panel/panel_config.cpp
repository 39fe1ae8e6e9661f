/*
 * Reads the panel's public settings from JSON, writes them back and gives a short text form. Flags
 * are read leniently, since they may come as booleans, integers or texts, while the text settings
 * raise ModelReadError when mistyped.
 */
#include "panel/panel_config.h"

namespace app {

using namespace PanelJson;

PanelConfig PanelConfig::fromJson(const Json& object)
{
    requireObject(object, "panel config");
    PanelConfig config;
    config.isEmailVerify = lenientFlag(member(object, "is_email_verify"));
    config.isInviteForce = lenientFlag(member(object, "is_invite_force"));
    config.isRecaptcha = lenientFlag(member(object, "is_recaptcha"));
    config.recaptchaSiteKey = text(object, "recaptcha_site_key");
    config.tosUrl = text(object, "tos_url");
    config.appName = text(object, "app_name");
    config.appDescription = text(object, "app_description");
    config.appUrl = text(object, "app_url");
    const Json& registerOpen = member(object, "is_register");
    // Registration closes on a numeric zero, integer or real; an absent or null value leaves it
    // open.
    config.isRegister = !(registerOpen.is_number() && registerOpen.get<double>() == 0.0);
    // A value that is no list gives an empty whitelist. Suffixes are lowered here, so a comparison
    // must lower its own side too.
    for (const QString& suffix : textList(member(object, "email_whitelist_suffix")).value_or(QStringList()))
        config.emailWhitelist << suffix.toLower();
    config.telegramBotName = text(object, "telegram_bot_name");
    return config;
}

Json PanelConfig::toJson() const
{
    Json out = Json::object();
    out["is_email_verify"] = isEmailVerify;
    out["is_invite_force"] = isInviteForce;
    out["is_recaptcha"] = isRecaptcha;
    out["recaptcha_site_key"] = orNull(recaptchaSiteKey);
    out["tos_url"] = orNull(tosUrl);
    out["app_name"] = orNull(appName);
    out["app_description"] = orNull(appDescription);
    out["app_url"] = orNull(appUrl);
    out["is_register"] = isRegister;
    // An empty whitelist is written as the number 0, which the reader takes as no list and turns
    // back into an empty one.
    out["email_whitelist_suffix"] = emailWhitelist.isEmpty() ? Json(0) : textArray(emailWhitelist);
    out["telegram_bot_name"] = orNull(telegramBotName);
    return out;
}

QString PanelConfig::toString() const
{
    return QStringLiteral("PanelConfig(isEmailVerify: %1, isInviteForce: %2, isRecaptcha: %3, isRegister: %4, "
                          "appName: %5, emailWhitelist: %6 items)")
        .arg(boolText(isEmailVerify), boolText(isInviteForce), boolText(isRecaptcha), boolText(isRegister),
             orNullText(appName), QString::number(emailWhitelist.size()));
}

}  // namespace app
