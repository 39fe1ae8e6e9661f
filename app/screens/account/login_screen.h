#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The login page: e-mail and password, the "记住密码" check with the remembered credentials, and the
// sign-in through AuthService. A successful login shows "/main" as the only page.
class LoginScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LoginScreenModel)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY rememberPasswordChanged)
    // The panel can reset a forgotten password from the client: the "忘记密码" link is shown.
    Q_PROPERTY(bool canResetPassword READ canResetPassword CONSTANT)

public:
    static constexpr const char* kLogoAsset = "assets/images/icon/app_icon.png";

    explicit LoginScreen(QObject* parent = nullptr);

    QString email() const { return _email; }
    void setEmail(const QString& email);
    QString password() const { return _password; }
    void setPassword(const QString& password);
    bool isLoading() const { return _isLoading; }
    bool obscurePassword() const { return _obscurePassword; }
    void setObscurePassword(bool obscure);
    bool rememberPassword() const { return _rememberPassword; }
    void setRememberPassword(bool remember);
    bool canResetPassword() const;

    // The view calls it when the page is shown: loads the remembered credentials (once).
    Q_INVOKABLE void start();
    // The "登录" button.
    Q_INVOKABLE void submit();
    // Enter in the password field: starts the login only when both fields hold text (untrimmed) and
    // no login runs. Gives whether it started one.
    Q_INVOKABLE bool submitFromPasswordField();
    Q_INVOKABLE void openForgotPassword();
    Q_INVOKABLE void openRegister();
    // The logo is being built, or could not be loaded.
    Q_INVOKABLE void logoLoading();
    Q_INVOKABLE void logoFailed(const QString& error);

    // After a password change: the remembered password becomes the new one while "记住密码" is on;
    // nothing is stored otherwise. Needs no page.
    static QCoro::Task<> updateRememberedPassword(QString password);
    // After a password reset: a remembered password for this e-mail no longer works and is deleted
    // (the remembered e-mail stays). Needs no page; failures are only logged.
    static QCoro::Task<> forgetRememberedPassword(QString email);

    QCoro::Task<> _loadSavedCredentials();
    QCoro::Task<> _migrateLegacyCredentials();
    QCoro::Task<> _login();
    QCoro::Task<> _saveCredentials();

signals:
    void emailChanged();
    void passwordChanged();
    void isLoadingChanged();
    void obscurePasswordChanged();
    void rememberPasswordChanged();

private:
    void setLoading(bool loading);
    // Stores or forgets the remembered credentials; needs no page.
    static QCoro::Task<> saveCredentials(bool remember, QString email, QString password);

    QString _email;
    QString _password;
    bool _isLoading = false;
    bool _obscurePassword = true;
    bool _rememberPassword = false;
    bool _started = false;
};

}  // namespace app
