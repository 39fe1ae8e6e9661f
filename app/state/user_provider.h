#pragma once

#include "panel/user.h"
#include "panel/user_api.h"
#include "panel/user_comm_config.h"
#include "state/sspanel_user_fetch.h"
#include "state/user_account_actions.h"
#include "state/user_checkins.h"
#include "state/user_state.h"
#include "state/v2board_user_fetch.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace app {

// Everything the screens show about the signed-in user: the account, the panel's settings for it,
// the subscription information, the plan name, the loading flag, the last error text and whether the
// user has checked in today. It loads the user from the panel, ends the local session when the panel
// no longer accepts the sign-in, runs the check-ins and account actions, and notifies (changed) after
// every change. One instance per process; none of its operations throws.
//
// The work is done by its parts, which share one UserState: the fetch of each panel family
// (V2boardUserFetch, SspanelUserFetch), the check-ins (UserCheckins) and the account actions
// (UserAccountActions). This class chooses the family, holds the support-chat hook and shows the
// parts under the names that the screens use.
class UserProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // "" while there is none.
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString planName READ planNameText NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(bool canUseProxy READ canUseProxy NOTIFY changed)
    // "" when the proxy may be used or no user is present.
    Q_PROPERTY(QString proxyBlockReason READ proxyBlockReasonText NOTIFY changed)
    Q_PROPERTY(bool isQuorrel READ isQuorrel NOTIFY changed)
    Q_PROPERTY(bool canBindTelegram READ canBindTelegram NOTIFY changed)
    Q_PROPERTY(bool canStartNewPeriod READ canStartNewPeriod NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
    Q_PROPERTY(double usageRatio READ usageRatio NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
    // The value name of subscriptionStatus(): "none", "expired", "trafficExhausted" or "valid".
    Q_PROPERTY(QString subscriptionStatus READ subscriptionStatusName NOTIFY changed)
    Q_PROPERTY(bool hasCheckedInToday READ hasCheckedInToday NOTIFY changed)

public:
    static UserProvider* create(QQmlEngine*, QJSEngine*);
    static UserProvider& instance();

    // The support chat, which lies in a layer above: started for each loaded user (its outcome is only
    // logged), ended with the sign-in. The module start-up sets it; unset, there is none to start or end.
    struct SupportChat {
        using Start = std::function<QCoro::Task<>(User user)>;
        Start start;
        std::function<void()> end;
    };
    static void setSupportChat(SupportChat chat);

    // Loads the check-in state, then the user when a sign-in is stored.
    QCoro::Task<> init();
    // Loads the user, the subscription information and the panel's settings (on an SSPanel Metron
    // panel the SSPanel user). A failure becomes error(); 401 or 403 to the user request ends the
    // local session.
    QCoro::Task<> fetchUserInfo();
    QCoro::Task<> _fetchSSPanelMetronUserInfo() { return _sspanelFetch.run(); }
    // The plan name of an SSPanel Metron user level: the configured shop plans, else the panel's shop
    // items, else "等级 <level>".
    QCoro::Task<> resolveSSPanelPlanName(qint64 level) { return _sspanelFetch.resolvePlanName(level); }
    // The panel no longer accepts the sign-in: forgets the credentials and the user; error() stays.
    QCoro::Task<> expireSession() { return _actions.expireSession(); }

    // --- check-ins and account actions ---

    // The check-ins are UserCheckins'; these are their names here.
    // Today on the process clock as "yyyy-MM-dd".
    static QString todayDateKey() { return UserCheckins::todayDateKey(); }
    // None when check-in is not enabled.
    QCoro::Task<std::optional<CheckinResult>> normalCheckin() { return _checkins.normalCheckin(); }
    QCoro::Task<std::optional<CheckinResult>> luckyCheckin(QString unit, double value)
    {
        return _checkins.luckyCheckin(std::move(unit), value);
    }
    QCoro::Task<> _loadCheckinState() { return _checkins.load(); }
    QCoro::Task<> _saveCheckinState() { return _checkins.save(); }
    QCoro::Task<bool> newPeriod() { return _actions.newPeriod(); }
    // An accepted deletion signs out completely (signOut).
    QCoro::Task<bool> deleteAccount() { return _actions.deleteAccount(); }
    // The local part of signing out: the credentials, the customer-service client and the user go;
    // the error text is cleared.
    QCoro::Task<> logout() { return _actions.logout(); }
    // The whole sign-out that every page uses (profile logout, password change, account deletion):
    // logout() here, then the sign-in service's logout with the proxy clean-up. It belongs to this
    // process-wide holder, so it runs to its end when the page that started it is gone; a call while
    // one runs waits for that one.
    QCoro::Task<> signOut() { return _actions.signOut(); }
    bool isSigningOut() const { return _actions.isSigningOut(); }
    // Back to no user, telling no one (tests): every part starts again. A fetch still running for the
    // old state is dropped.
    void reset();

    // --- state ---

    const std::optional<User>& user() const { return _state.user; }
    bool hasUser() const { return _state.user.has_value(); }
    bool isLoading() const { return _state.isLoading; }
    const std::optional<QString>& error() const { return _state.error; }
    const std::optional<UserCommConfig>& commConfig() const { return _state.commConfig; }
    const std::optional<SubscribeInfo>& subscribeInfo() const { return _state.subscribeInfo; }
    const std::optional<QString>& planName() const { return _state.planName; }
    bool hasCheckedInToday() const { return _state.checkedInToday; }

    bool canUseProxy() const { return _state.canUseProxy(); }
    std::optional<QString> proxyBlockReason() const { return _state.proxyBlockReason(); }
    bool isQuorrel() const { return _state.isQuorrel(); }
    bool canBindTelegram() const { return _state.canBindTelegram(); }
    bool canStartNewPeriod() const { return _state.canStartNewPeriod(); }
    QString balanceText() const { return _state.balanceText(); }
    QString expiryText() const { return _state.expiryText(); }
    double usageRatio() const { return _state.usageRatio(); }
    QString remainingText() const { return _state.remainingText(); }
    QString usedText() const { return _state.usedText(); }
    SubscriptionStatus subscriptionStatus() const { return _state.subscriptionStatus(); }
    QString displayName() const { return _state.displayName(); }
    QString email() const { return _state.user ? _state.user->email : QString(); }

signals:
    void changed();
    // A sign-out has run to its end.
    void signedOut();

protected:
    // One per process: the QML engine and the start-up share instance().
    explicit UserProvider(QObject* parent = nullptr);

private:
    QString errorText() const { return _state.error.value_or(QString()); }
    QString planNameText() const { return _state.planName.value_or(QString()); }
    QString proxyBlockReasonText() const { return proxyBlockReason().value_or(QString()); }
    QString subscriptionStatusName() const;
    // Starts the support chat for a loaded user without waiting for it.
    static void startCustomerService(const User& user);
    static void endCustomerService();
    static SupportChat& supportChat();

    // The shared state first: the parts hold it from their construction on.
    UserState _state;
    UserCheckins _checkins;
    V2boardUserFetch _v2boardFetch;
    SspanelUserFetch _sspanelFetch;
    UserAccountActions _actions;
};

}  // namespace app
