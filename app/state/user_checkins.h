#pragma once

#include "panel/user_api.h"
#include "state/user_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// The daily check-ins of the signed-in user (normal and lucky). Whether today is done is the user
// state's flag, kept as today's date in SecureStorage. Part of UserProvider, which shows it under its
// own names: it tells the state's listeners of every change and has the provider load the user again
// after an accepted check-in.
class UserCheckins {
public:
    UserCheckins(UserState& state, std::function<QCoro::Task<>()> refreshUser);

    // Today on the process clock as "yyyy-MM-dd".
    static QString todayDateKey();

    // Today's flag from the stored date (told when it is set).
    QCoro::Task<> load();
    // Stores today's date.
    QCoro::Task<> save();
    // None when check-in is not enabled.
    QCoro::Task<std::optional<CheckinResult>> normalCheckin();
    QCoro::Task<std::optional<CheckinResult>> luckyCheckin(QString unit, double value);

private:
    // The daily check-in of an SSPanel Metron panel, on its own page.
    QCoro::Task<std::optional<CheckinResult>> sspanelCheckin();
    // A check-in that the panel answered: today is done, stored and told.
    QCoro::Task<> record();

    UserState& _state;
    std::function<QCoro::Task<>()> _refreshUser;
};

}  // namespace app
