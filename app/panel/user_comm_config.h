#pragma once

#include "panel/panel_json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The panel's settings for the signed-in user: Telegram, currency, withdrawal and commission levels.
struct UserCommConfig {
    bool isTelegram = false;
    std::optional<QString> telegramDiscussLink;
    std::optional<QString> stripePk;
    QStringList withdrawMethods;
    bool withdrawClose = false;
    qint64 commissionWithdrawLimit = 10000;  // cents
    QString currency = QStringLiteral("CNY");
    QString currencySymbol = QStringLiteral("¥");
    bool commissionDistributionEnable = false;
    std::optional<double> commissionDistributionL1;
    std::optional<double> commissionDistributionL2;
    std::optional<double> commissionDistributionL3;

    static UserCommConfig fromJson(const PanelJson::Json& object);
    PanelJson::Json toJson() const;
    QString toString() const;

    // The withdrawal minimum in cents from "commission_withdraw_limit", else "withdraw_min_amount",
    // else "withdraw_limit" (yuan); 10000 when all are null; 100 yuan when the value is unreadable.
    static qint64 readCommissionWithdrawLimit(const PanelJson::Json& object);
    // The record used when the settings call fails.
    static UserCommConfig defaults() { return {}; }
};

}  // namespace app
