#pragma once

#include "loading_toggle_switch.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The page "通知与绑定": the panel's e-mail reminders and automatic renewal as switches that write to
// the panel at once, and the Telegram binding with its steps or the unbinding. The page keeps no
// settings: the switches follow the user that UserProvider holds. Open it with openUserSettings() or
// the named route "/user-settings".
class UserSettingsScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(UserSettingsScreenModel)
    Q_PROPERTY(QString botUsername READ botUsername NOTIFY changed)
    Q_PROPERTY(bool hasSubscribeUrl READ hasSubscribeUrl NOTIFY changed)
    Q_PROPERTY(bool telegramBound READ telegramBound NOTIFY changed)
    Q_PROPERTY(bool renewalOffered READ renewalOffered NOTIFY changed)
    Q_PROPERTY(bool inAppUnbind READ inAppUnbind NOTIFY changed)
    Q_PROPERTY(bool showTelegram READ showTelegram NOTIFY changed)
    Q_PROPERTY(app::LoadingToggleSwitch* expireSwitch READ expireSwitch CONSTANT)
    Q_PROPERTY(app::LoadingToggleSwitch* trafficSwitch READ trafficSwitch CONSTANT)
    Q_PROPERTY(app::LoadingToggleSwitch* renewalSwitch READ renewalSwitch CONSTANT)

public:
    explicit UserSettingsScreen(QObject* parent = nullptr);

    static void openUserSettings();

    QString botUsername() const { return _botUsername; }
    QString subscribeUrl() const { return _subscribeUrl; }
    bool hasSubscribeUrl() const { return !_subscribeUrl.isEmpty(); }
    bool telegramBound() const;
    bool renewalOffered() const;
    bool inAppUnbind() const;
    // The Telegram section: offered by the panel, or already bound.
    bool showTelegram() const;
    LoadingToggleSwitch* expireSwitch() { return &_expire; }
    LoadingToggleSwitch* trafficSwitch() { return &_traffic; }
    LoadingToggleSwitch* renewalSwitch() { return &_renewal; }

    // The view calls it once when the page is created.
    Q_INVOKABLE void start();
    QCoro::Task<> loadInfo();
    // Writes one setting (1 or 0) to the panel; gives the value the switch shows afterwards.
    QCoro::Task<bool> updateReminderSetting(QString key, bool value);

    Q_INVOKABLE void copyBindCommand();
    Q_INVOKABLE void copyUnbindCommand();
    Q_INVOKABLE void openTelegramBot();
    Q_INVOKABLE void unbindTelegram() { _unbindTelegram(); }
    QCoro::Task<> _unbindTelegram();

signals:
    void changed();

private:
    void syncSwitches();

    QString _botUsername;
    QString _subscribeUrl;
    LoadingToggleSwitch _expire;
    LoadingToggleSwitch _traffic;
    LoadingToggleSwitch _renewal;
    bool _started = false;
};

}  // namespace app
