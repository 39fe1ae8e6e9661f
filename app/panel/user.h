#pragma once

#include "panel/panel_json.h"
#include "panel/plan.h"

#include <QString>

#include <optional>

namespace app {

// The signed-in account of a V2Board-style panel. Traffic in bytes, money in cents, times in
// seconds since the epoch.
struct User {
    std::optional<qint64> id;
    QString email;
    std::optional<QString> uuid;
    qint64 transferEnable = 0;  // 0 or less: unlimited
    std::optional<qint64> u;
    std::optional<qint64> d;
    std::optional<qint64> planId;
    std::optional<qint64> expiredAt;
    std::optional<QString> token;
    std::optional<QString> subscribeUrl;
    std::optional<qint64> balance;
    std::optional<qint64> commissionBalance;
    std::optional<qint64> discount;
    std::optional<QString> inviteCode;
    std::optional<qint64> lastLoginAt;
    std::optional<qint64> createdAt;
    bool banned = false;
    bool isAdmin = false;
    bool isStaff = false;
    std::optional<QString> username;
    std::optional<QString> avatar;
    std::optional<qint64> telegramId;
    bool remindExpire = false;
    bool remindTraffic = false;
    bool autoRenewal = false;

    // Raises ModelReadError without "email" or on a mistyped strict field.
    static User fromJson(const PanelJson::Json& object);
    PanelJson::Json toJson() const;
    // Carries neither the token nor the subscription link.
    QString toString() const;

    qint64 usedTransfer() const;
    qint64 remainingTraffic() const;
    bool hasTrafficLeft() const;
    // Reads the process clock.
    bool isExpired() const;
    bool hasValidPlan() const;
    // Whether the proxy may be used.
    bool isServiceActive() const;
    // Why the proxy may not be used; none when it may.
    std::optional<QString> statusMessage() const;
};

// The plan part of the subscription reply.
struct SubscribeInfo {
    std::optional<Plan> plan;
    std::optional<QString> subscribeUrl;
    bool allowNewPeriod = false;

    // Logs what it made of the plan; a plan that cannot be read leaves the plan empty.
    static SubscribeInfo fromJson(const PanelJson::Json& object);
};

// One subscription reply read twice: as the account and as its plan part.
struct UserSubscribe {
    User user;
    SubscribeInfo subscribe;

    static UserSubscribe fromJson(const PanelJson::Json& object);
};

}  // namespace app
