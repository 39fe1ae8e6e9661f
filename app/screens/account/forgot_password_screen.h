#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

class EmailCodeCountdown;

// The password reset page: e-mail, new password and the e-mail code the panel sends. A successful
// reset, like the footer link, shows a new login page.
class ForgotPasswordScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ForgotPasswordScreenModel)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY stateChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY stateChanged)

public:
    explicit ForgotPasswordScreen(QObject* parent = nullptr);

    QString email() const { return _email; }
    void setEmail(const QString& text);
    QString newPassword() const { return _newPassword; }
    void setNewPassword(const QString& text);
    QString code() const { return _code; }
    void setCode(const QString& text);
    bool obscurePassword() const { return _obscurePassword; }
    void setObscurePassword(bool obscure);
    bool isLoading() const { return _isLoading; }
    bool isSendingCode() const { return _isSendingCode; }
    int countdown() const;

    // The send button of the code row (ignored while a request or the countdown runs).
    Q_INVOKABLE void sendCode();
    // The "重置密码" button (ignored while a reset runs).
    Q_INVOKABLE void resetPassword();
    // The footer link "返回登录".
    Q_INVOKABLE void backToLogin();

    QCoro::Task<> _sendCode();
    QCoro::Task<> _resetPassword();

signals:
    void fieldsChanged();
    void stateChanged();

private:
    QString _email;
    QString _newPassword;
    QString _code;
    bool _obscurePassword = true;
    bool _isLoading = false;
    bool _isSendingCode = false;
    EmailCodeCountdown* _countdown;
};

}  // namespace app
