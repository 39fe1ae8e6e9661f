#pragma once

#include "panel/panel_config.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace app {

class ClockTimer;
class EmailCodeCountdown;

// The registration page. The panel decides what the form asks for: on V2Board-style panels its guest
// settings (e-mail code, invitation code, human check, allowed e-mail domains), on SSPanel Metron
// panels the register rule of the configuration (and a nickname). A successful registration signs the
// user in and shows "/main" as the only page.
class RegisterScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RegisterScreenModel)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY fieldsChanged)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY fieldsChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY stateChanged)
    Q_PROPERTY(bool obscureConfirm READ obscureConfirm WRITE setObscureConfirm NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingConfig READ isLoadingConfig NOTIFY stateChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY stateChanged)
    Q_PROPERTY(QString chosenSuffix READ chosenSuffix WRITE chooseSuffix NOTIFY rulesChanged)
    Q_PROPERTY(QStringList emailSuffixes READ emailSuffixes NOTIFY rulesChanged)
    Q_PROPERTY(bool isInviteRequired READ isInviteRequired NOTIFY rulesChanged)
    Q_PROPERTY(bool isEmailVerifyRequired READ isEmailVerifyRequired NOTIFY rulesChanged)
    Q_PROPERTY(bool showNickname READ showNickname NOTIFY rulesChanged)

public:
    // When the page looks again for a register rule that the configuration delivered late.
    static constexpr std::chrono::milliseconds kDelayedCheck{1500};

    explicit RegisterScreen(QObject* parent = nullptr);
    ~RegisterScreen() override;

    QString nickname() const { return _nickname; }
    void setNickname(const QString& text);
    QString email() const { return _email; }
    void setEmail(const QString& text);
    QString password() const { return _password; }
    void setPassword(const QString& text);
    QString confirmPassword() const { return _confirmPassword; }
    void setConfirmPassword(const QString& text);
    QString inviteCode() const { return _inviteCode; }
    void setInviteCode(const QString& text);
    QString emailCode() const { return _emailCode; }
    void setEmailCode(const QString& text);
    bool obscurePassword() const { return _obscurePassword; }
    void setObscurePassword(bool obscure);
    bool obscureConfirm() const { return _obscureConfirm; }
    void setObscureConfirm(bool obscure);
    bool isLoading() const { return _isLoading; }
    bool isSendingCode() const { return _isSendingCode; }
    bool isLoadingConfig() const { return _isLoadingConfig; }
    int countdown() const;
    QString chosenSuffix() const { return _chosenSuffix.value_or(QString()); }
    // The user picks another e-mail domain.
    void chooseSuffix(const QString& suffix);
    const std::optional<PanelConfig>& panelConfig() const { return _panelConfig; }

    // The rules of the form, read anew each time from the panel settings and the configuration.
    QStringList emailSuffixes() const { return _emailSuffixes(); }
    bool isInviteRequired() const { return _isInviteRequired(); }
    bool isEmailVerifyRequired() const { return _isEmailVerifyRequired(); }
    bool isRecaptchaRequired() const { return _panelConfig && _panelConfig->isRecaptcha; }
    bool showNickname() const;
    QString fullEmail() const { return _fullEmail(); }

    // The view calls it once when the page is created: loads the panel settings.
    Q_INVOKABLE void start();
    // The send button of the code row (ignored while a request or the countdown runs).
    Q_INVOKABLE void sendEmailCode();
    // The "注册" button (ignored while a registration runs).
    Q_INVOKABLE void submit();
    // The footer link "已有账号？登录".
    Q_INVOKABLE void goToLogin();

    QCoro::Task<> _loadPanelConfig();
    QCoro::Task<> _sendEmailCode();
    QCoro::Task<> _register();

signals:
    void fieldsChanged();
    void stateChanged();
    void rulesChanged();

private:
    QStringList _emailSuffixes() const;
    bool _isInviteRequired() const;
    bool _isEmailVerifyRequired() const;
    QString _fullEmail() const;
    void setPanelConfig(PanelConfig config);
    void chooseFirstSuffix();
    void delayedCheck();

    QString _nickname;
    QString _email;
    QString _password;
    QString _confirmPassword;
    QString _inviteCode;
    QString _emailCode;
    bool _obscurePassword = true;
    bool _obscureConfirm = true;
    bool _isLoading = false;
    bool _isSendingCode = false;
    bool _isLoadingConfig = true;
    bool _started = false;
    std::optional<PanelConfig> _panelConfig;
    std::optional<QString> _chosenSuffix;
    EmailCodeCountdown* _countdown;
    std::unique_ptr<ClockTimer> _delayedCheckTimer;
};

}  // namespace app
