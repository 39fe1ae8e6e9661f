#pragma once

#include "state/user_state.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace app {

// What the user does to the account and the sign-in: a new traffic period, the account's deletion,
// logout, the whole sign-out, and the end of a sign-in that the panel no longer accepts. Part of
// UserProvider, which shows it under its own names and passes signedOut on.
class UserAccountActions : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Loads the user again (after a new period).
        std::function<QCoro::Task<>()> refreshUser;
        // Ends the support chat with the sign-in.
        std::function<void()> endSupportChat;
    };

    UserAccountActions(UserState& state, Hooks hooks);

    QCoro::Task<bool> newPeriod();
    // An accepted deletion signs out completely (signOut).
    QCoro::Task<bool> deleteAccount();
    // The local part of signing out: the credentials, the support chat and the user go; the error
    // text is cleared.
    QCoro::Task<> logout();
    // logout(), then the sign-in service's logout with the proxy clean-up; a call while one runs waits
    // for that one.
    QCoro::Task<> signOut();
    // The panel no longer accepts the sign-in: forgets the credentials and the user; the error stays.
    QCoro::Task<> expireSession();
    bool isSigningOut() const { return _signingOut; }
    // No sign-out running (tests).
    void reset() { _signingOut = false; }

signals:
    // A sign-out has run to its end.
    void signedOut();

private:
    // Forgets the stored credentials, the user and today's check-in, and ends the support chat; tells
    // no listener.
    QCoro::Task<> forgetSignIn();

    UserState& _state;
    Hooks _hooks;
    bool _signingOut = false;
};

}  // namespace app
