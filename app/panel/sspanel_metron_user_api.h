#pragma once

#include "panel/sspanel_metron_base_api.h"
#include "panel/sspanel_user.h"
#include "panel/user_api.h"

namespace app {

// The user side of an SSPanel Metron panel: user information, password change, invitations, the
// traffic log and the daily check-in.
class SSPanelMetronUserApi : public SSPanelMetronBaseApi {
public:
    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelResult<SSPanelUser>> getUserInfo();
    QCoro::Task<SSPanelResult<bool>> changePassword(QString newPassword, QString oldPassword);
    QCoro::Task<SSPanelResult<SSPanelInviteInfo>> getInviteInfo();
    QCoro::Task<SSPanelResult<QList<SSPanelTrafficLog>>> getTrafficLogs(int page = 1, int perPage = 100);
    // The daily check-in: a POST of "/user/checkin" with the session cookie. A success is a reply the
    // panel gave: its "ret" 1 (accepted) or another value (refused), with "msg" as the text to show.
    // A failure means the panel gave no such reply (no connection, an error status, the login page
    // of an expired session, a body that is no reply); its message says which.
    QCoro::Task<SSPanelResult<CheckinReply>> checkin();
};

}  // namespace app
