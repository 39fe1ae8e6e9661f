#pragma once

#include "state/user_state.h"

#include <QCoroTask>

#include <functional>

namespace app {

// Loads the user from a V2Board-style panel into the user state: the user, the subscription and the
// panel's settings (three requests at once), then the plan name from the plan list when the
// subscription names none. Part of UserProvider, which sets the loading flag around it and turns an
// exception into its error text.
class V2boardUserFetch {
public:
    struct Hooks {
        // The panel refused the sign-in (401 or 403 to the user request).
        std::function<QCoro::Task<>()> expireSession;
        // A user was loaded for the sign-in still in force.
        std::function<void(const User&)> userLoaded;
    };

    V2boardUserFetch(UserState& state, Hooks hooks);

    // May throw; tells no listener.
    QCoro::Task<> run();

private:
    UserState& _state;
    Hooks _hooks;
};

}  // namespace app
