#pragma once

#include "panel/user.h"
#include "panel/user_api.h"
#include "panel/user_comm_config.h"
#include "state/user_checkins.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace app {

// What the user's plan allows, in this order.
enum class SubscriptionStatus { none, expired, trafficExhausted, valid };

// "SubscriptionStatus.<value>".
QString enumText(SubscriptionStatus value);

// Everything the screens show about the signed-in user: the account, the panel's settings for it,
// the subscription information, the plan name, the loading flag, the last error text and whether the
// user has checked in today. It loads the user from the panel, ends the local session when the panel
// no longer accepts the sign-in, runs the check-ins and account actions, and notifies (changed) after
// every change. One instance per process; none of its operations throws.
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
    QCoro::Task<> _fetchSSPanelMetronUserInfo();
    // The plan name of an SSPanel Metron user level: the configured shop plans, else the panel's shop
    // items, else "等级 <level>".
    QCoro::Task<> resolveSSPanelPlanName(qint64 level);
    // The panel no longer accepts the sign-in: forgets the credentials and the user; error() stays.
    QCoro::Task<> expireSession();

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
    QCoro::Task<bool> newPeriod();
    // An accepted deletion signs out completely (signOut).
    QCoro::Task<bool> deleteAccount();
    // The local part of signing out: the credentials, the customer-service client and the user go;
    // the error text is cleared.
    QCoro::Task<> logout();
    // The whole sign-out that every page uses (profile logout, password change, account deletion):
    // logout() here, then the sign-in service's logout with the proxy clean-up. It belongs to this
    // process-wide holder, so it runs to its end when the page that started it is gone; a call while
    // one runs waits for that one.
    QCoro::Task<> signOut();
    bool isSigningOut() const { return _signingOut; }
    // Back to no user, telling no one (tests). A fetch still running for the old state is dropped.
    void reset();

    // --- state ---

    const std::optional<User>& user() const { return _user; }
    bool hasUser() const { return _user.has_value(); }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<UserCommConfig>& commConfig() const { return _commConfig; }
    const std::optional<SubscribeInfo>& subscribeInfo() const { return _subscribeInfo; }
    const std::optional<QString>& planName() const { return _planName; }
    bool hasCheckedInToday() const { return _checkins.checkedInToday(); }

    bool canUseProxy() const;
    std::optional<QString> proxyBlockReason() const;
    bool isQuorrel() const;
    bool canBindTelegram() const;
    bool canStartNewPeriod() const;
    QString balanceText() const;
    QString expiryText() const;
    double usageRatio() const;
    QString remainingText() const;
    QString usedText() const;
    SubscriptionStatus subscriptionStatus() const;
    QString displayName() const;
    QString email() const { return _user ? _user->email : QString(); }

signals:
    void changed();
    // A sign-out has run to its end.
    void signedOut();

protected:
    // One per process: the QML engine and the start-up share instance().
    explicit UserProvider(QObject* parent = nullptr);

private:
    void notifyListeners() { emit changed(); }
    QString errorText() const { return _error.value_or(QString()); }
    QString planNameText() const { return _planName.value_or(QString()); }
    QString proxyBlockReasonText() const { return proxyBlockReason().value_or(QString()); }
    QString subscriptionStatusName() const;
    // Forgets the stored credentials, the user and today's check-in, and ends the support chat; tells
    // no listener.
    QCoro::Task<> forgetSignIn();
    void startCustomerService(const User& user);
    static SupportChat& supportChat();

    std::optional<User> _user;
    bool _isLoading = false;
    std::optional<QString> _error;
    std::optional<UserCommConfig> _commConfig;
    std::optional<SubscribeInfo> _subscribeInfo;
    std::optional<QString> _planName;
    bool _signingOut = false;
    UserCheckins _checkins;
    // Counts the ends of a sign-in (logout, forced sign-out): a fetch that was started for an earlier
    // sign-in must not bring its user back.
    quint64 _signInEpoch = 0;
};

}  // namespace app
