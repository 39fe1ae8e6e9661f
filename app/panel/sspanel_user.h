#pragma once

#include "panel/user.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace app {

// The subscription part of an SSPanel Metron user record.
struct SSPanelSubInfo {
    QString link;  // "link", else "clash", else ""
    std::optional<QString> clash;

    static SSPanelSubInfo fromJson(const nlohmann::ordered_json& object);
};

// The user record of "/getuserinfo" (its "info" member).
struct SSPanelUser {
    qint64 id = 0;
    QString email;
    std::optional<QString> userName;
    qint64 userClass = 0;  // "class": the user's level
    std::optional<QString> classExpire;
    double money = 0;  // yuan
    qint64 transferEnable = 0;
    qint64 u = 0;
    qint64 d = 0;
    std::optional<QString> uuid;
    std::optional<qint64> telegramId;
    bool isAbleToCheckin = false;
    std::optional<QString> gravatar;
    std::optional<SSPanelSubInfo> subInfo;

    // Reads the "info" member; throws ModelReadError ("Missing user field in response", mistyped members).
    static SSPanelUser fromJson(const nlohmann::ordered_json& info);
    // The common user record of the screens.
    User toUser() const;
};

// The invitation information of "/getuserinviteinfo" (its "inviteInfo" member).
struct SSPanelInviteInfo {
    std::optional<QString> code;
    qint64 inviteNum = 0;
    qint64 inviteGift = 0;
    qint64 inviteGetMoney = 0;
    qint64 codePayback = 0;
    double paybacksSum = 0;

    static SSPanelInviteInfo fromJson(const nlohmann::ordered_json& object);
};

// One row of the traffic-log table.
struct SSPanelTrafficLog {
    QString nodeName;
    QString traffic = QStringLiteral("0B");
    qint64 logTime = 0;

    static SSPanelTrafficLog fromJson(const nlohmann::ordered_json& object);
};

}  // namespace app
