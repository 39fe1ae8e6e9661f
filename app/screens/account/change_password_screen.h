#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The page that changes the signed-in user's password: the current password and the new one twice,
// checked here, sent to the panel; a successful change signs out and returns to the login page.
// Open it with openChangePassword() or the named route "/change-password".
class ChangePasswordScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChangePasswordScreenModel)
    Q_PROPERTY(QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY changed)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool obscureNew READ obscureNew WRITE setObscureNew NOTIFY changed)
    Q_PROPERTY(bool obscureConfirm READ obscureConfirm WRITE setObscureConfirm NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    // "两次密码不一致" while the confirmation is typed and differs; empty otherwise.
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)

public:
    static constexpr int kMinLength = 8;

    explicit ChangePasswordScreen(QObject* parent = nullptr);

    // Pushes the page on the root navigator.
    static void openChangePassword();

    QString currentPassword() const { return _currentPassword; }
    QString newPassword() const { return _newPassword; }
    QString confirmPassword() const { return _confirmPassword; }
    void setCurrentPassword(const QString& text);
    void setNewPassword(const QString& text);
    void setConfirmPassword(const QString& text);
    bool isLoading() const { return _isLoading; }
    bool obscureNew() const { return _obscureNew; }
    bool obscureConfirm() const { return _obscureConfirm; }
    void setObscureNew(bool obscure);
    void setObscureConfirm(bool obscure);

    bool canSubmit() const;
    QString confirmError() const;

    // The submit button: runs _submit on its own.
    Q_INVOKABLE void submit();
    QCoro::Task<> _submit();

signals:
    void changed();

private:
    // The success dialog; its button signs out completely and, while the page lives, shows the login
    // page alone.
    QCoro::Task<> _showSuccess();

    QString _currentPassword;
    QString _newPassword;
    QString _confirmPassword;
    bool _isLoading = false;
    bool _obscureNew = true;
    bool _obscureConfirm = true;
};

}  // namespace app
