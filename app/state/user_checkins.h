#pragma once

#include "panel/user_api.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// The daily check-ins of the signed-in user (normal and lucky) and whether today is done, kept as
// today's date in SecureStorage. Part of UserProvider, which shows it under its own names: it tells
// the provider of every change and has it load the user again after an accepted check-in.
class UserCheckins {
public:
    UserCheckins(std::function<void()> changed, std::function<QCoro::Task<>()> refreshUser);

    // Today on the process clock as "yyyy-MM-dd".
    static QString todayDateKey();

    bool checkedInToday() const { return _checkedInToday; }
    // Sets today's flag without storing or telling anyone (the panel's own answer, a sign-out).
    void setCheckedInToday(bool done) { _checkedInToday = done; }

    // Today's flag from the stored date (told when it is set).
    QCoro::Task<> load();
    // Stores today's date.
    QCoro::Task<> save();
    // None when check-in is not enabled.
    QCoro::Task<std::optional<CheckinResult>> normalCheckin();
    QCoro::Task<std::optional<CheckinResult>> luckyCheckin(QString unit, double value);

private:
    // A check-in that the panel answered: today is done, stored and told.
    QCoro::Task<> record();

    std::function<void()> _changed;
    std::function<QCoro::Task<>()> _refreshUser;
    bool _checkedInToday = false;
};

}  // namespace app
