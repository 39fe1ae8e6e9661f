#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// Invitation statistics. Amounts in cents, the rate in percent.
struct InviteStat {
    std::optional<qint64> registeredCount;
    std::optional<qint64> totalCommission;
    std::optional<qint64> pendingCommission;
    std::optional<qint64> commissionRate;
    std::optional<qint64> availableCommission;

    static InviteStat fromMap(const PanelJson::Json& object);
    // By position: registered, total, pending, rate, available.
    static InviteStat fromList(const PanelJson::Json& list);
};

// One invitation code.
struct InviteCode {
    QString code;
    std::optional<qint64> usedCount;

    static InviteCode fromJson(const PanelJson::Json& object);
};

// The user's invitation summary.
struct InviteData {
    QList<InviteCode> codes;
    qint64 commissionRate = 0;
    std::optional<qint64> invitedCount;
    std::optional<qint64> totalCommission;
    std::optional<qint64> availableCommission;
    std::optional<InviteStat> stat;

    static InviteData fromJson(const PanelJson::Json& object);
};

}  // namespace app
