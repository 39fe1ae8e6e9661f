#pragma once

#include "panel/sspanel_metron_base_api.h"
#include "panel/sspanel_user.h"

namespace app {

// The user side of an SSPanel Metron panel: user information, password change, invitations and
// the traffic log.
class SSPanelMetronUserApi : public SSPanelMetronBaseApi {
public:
    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelResult<SSPanelUser>> getUserInfo();
    QCoro::Task<SSPanelResult<bool>> changePassword(QString newPassword, QString oldPassword);
    QCoro::Task<SSPanelResult<SSPanelInviteInfo>> getInviteInfo();
    QCoro::Task<SSPanelResult<QList<SSPanelTrafficLog>>> getTrafficLogs(int page = 1, int perPage = 100);
};

}  // namespace app
