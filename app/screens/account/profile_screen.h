#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace app {

// The "我的" page, the last tab of the main frame: who is signed in, the subscription with its usage,
// the shop actions, the traffic renewal, the quick links, customer service with its unread dot, the
// settings rows and logout. It holds no account data of its own: everything comes from the user
// state, the theme and the configuration, read afresh whenever one of them changes. The frame it
// lives in is set by the view; the shop jumps and the tab switch go through it, and do nothing
// without one.
class ProfileScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileScreenModel)
    Q_PROPERTY(QObject* frame READ frame WRITE setFrame NOTIFY changed)
    Q_PROPERTY(bool isLoggingOut READ isLoggingOut NOTIFY changed)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)

    // User card.
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString emailLine READ emailLine NOTIFY changed)
    Q_PROPERTY(bool showCheckin READ showCheckin NOTIFY changed)
    Q_PROPERTY(QString checkinText READ checkinText NOTIFY changed)
    Q_PROPERTY(bool checkedIn READ checkedIn NOTIFY changed)
    Q_PROPERTY(bool showCustomerService READ showCustomerService NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    // Quick links: [{name, url, icon, fallbackIcon}] for the mode in force.
    Q_PROPERTY(QVariantList quickLinks READ quickLinks NOTIFY changed)

    // Subscription card.
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusValid READ statusValid NOTIFY changed)
    Q_PROPERTY(double usageRatio READ usageRatio NOTIFY changed)
    Q_PROPERTY(QString usedLine READ usedLine NOTIFY changed)
    Q_PROPERTY(QString remainingLine READ remainingLine NOTIFY changed)
    Q_PROPERTY(bool showTrafficBanner READ showTrafficBanner NOTIFY changed)
    Q_PROPERTY(bool trafficUsedUp READ trafficUsedUp NOTIFY changed)
    Q_PROPERTY(QString trafficBanner READ trafficBanner NOTIFY changed)
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY changed)
    Q_PROPERTY(QString balanceLine READ balanceLine NOTIFY changed)
    Q_PROPERTY(bool showShopActions READ showShopActions NOTIFY changed)
    Q_PROPERTY(bool showResetTraffic READ showResetTraffic NOTIFY changed)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    Q_PROPERTY(QString renewalLabel READ renewalLabel NOTIFY changed)
    Q_PROPERTY(bool showNewPeriod READ showNewPeriod NOTIFY changed)

    // Settings: [{key, title, subtitle, icon}].
    Q_PROPERTY(QVariantList settingsRows READ settingsRows NOTIFY changed)

    // The first-run tour: the steps still to show, "customerService" and/or "quickLinks".
    Q_PROPERTY(QStringList tourSteps READ tourSteps NOTIFY changed)

public:
    explicit ProfileScreen(QObject* parent = nullptr);

    QObject* frame() const { return _frame; }
    void setFrame(QObject* frame);
    bool isLoggingOut() const { return _isLoggingOut; }
    QString appVersion() const { return _appVersion; }
    QString footerText() const;

    QString displayName() const;
    QString emailLine() const;
    bool showCheckin() const;
    QString checkinText() const;
    bool checkedIn() const;
    bool showCustomerService() const;
    int unreadCount() const;
    QVariantList quickLinks() const;

    bool hasUser() const;
    bool isLoading() const;
    QString planTitle() const;
    QString statusText() const;
    bool statusValid() const;
    double usageRatio() const;
    QString usedLine() const;
    QString remainingLine() const;
    bool showTrafficBanner() const;
    bool trafficUsedUp() const;
    QString trafficBanner() const;
    QString expiryLine() const;
    QString balanceLine() const;
    bool showShopActions() const;
    bool showResetTraffic() const;
    // A plan_id that is set and not 0.
    bool hasPlan() const;
    QString renewalLabel() const;
    bool showNewPeriod() const;

    QVariantList settingsRows() const;
    static QString moreItemsSummary();
    QString notificationSubtitle() const;
    QString themeSubtitle() const;

    QStringList tourSteps() const { return _tourSteps; }

    // The view calls it after its first frame: loads the user when none is there yet, and the version.
    Q_INVOKABLE void start();
    // The frame calls it each time the profile tab becomes the current tab.
    Q_INVOKABLE void onPageVisible();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void tapCheckin();
    Q_INVOKABLE void tapSetting(const QString& key);
    Q_INVOKABLE void tapResetTraffic();
    Q_INVOKABLE void tapRenewal();
    Q_INVOKABLE void tapNewPeriod();
    Q_INVOKABLE void tapCustomerService();
    Q_INVOKABLE void tapLogout();
    // The tour's current step was seen (or dismissed): the next one shows.
    Q_INVOKABLE void nextTourStep();

    QCoro::Task<> refreshUser();
    QCoro::Task<> loadAppVersion();
    QCoro::Task<> logout();
    QCoro::Task<> resetTrafficPeriod();
    QCoro::Task<> checkFirstTimeGuide();

    bool hasCheckedGuide() const { return _hasCheckedGuide; }

signals:
    void changed();

private:
    bool invokeFrame(const char* method, const QVariant& argument = QVariant());

    QPointer<QObject> _frame;
    bool _isLoggingOut = false;
    QString _appVersion;
    bool _hasCheckedGuide = false;
    bool _isFirstDisplay = true;
    bool _started = false;
    QStringList _tourSteps;
};

}  // namespace app
