/*
 * Holds the panel's public settings as a plain value. Optional texts keep an absent setting apart
 * from an empty one, while the flags always have a value.
 */
#pragma once

#include "panel/panel_json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The panel's public settings, for registration.
struct PanelConfig {
    bool isEmailVerify = false;
    bool isInviteForce = false;
    bool isRecaptcha = false;
    std::optional<QString> recaptchaSiteKey;
    std::optional<QString> tosUrl;
    std::optional<QString> appName;
    std::optional<QString> appDescription;
    std::optional<QString> appUrl;
    // Starts open, unlike the other flags, so a reply without this setting permits registration.
    bool isRegister = true;
    QStringList emailWhitelist;  // lower case
    std::optional<QString> telegramBotName;

    static PanelConfig fromJson(const PanelJson::Json& object);
    PanelJson::Json toJson() const;
    QString toString() const;

    bool hasEmailWhitelist() const { return !emailWhitelist.isEmpty(); }
};

}  // namespace app
