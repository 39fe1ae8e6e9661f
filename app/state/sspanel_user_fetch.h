#pragma once

#include "state/user_state.h"

#include <QCoroTask>

namespace app {

// Loads the user from an SSPanel Metron panel into the user state: the SSPanel user as the common
// user record, today's check-in as the panel reports it, and the plan name of the user's level. It
// neither ends the sign-in on 401 or 403 nor starts the support chat. Part of UserProvider, which
// shows it under its own names (_fetchSSPanelMetronUserInfo, resolveSSPanelPlanName).
class SspanelUserFetch {
public:
    explicit SspanelUserFetch(UserState& state);

    // Ends the loading flag and tells the listeners; never throws.
    QCoro::Task<> run();
    // The plan name of a user level: the configured shop plans, else the panel's shop items, else
    // "等级 <level>".
    QCoro::Task<> resolvePlanName(qint64 level);

private:
    UserState& _state;
};

}  // namespace app
