/*
 * Checks a new password typed twice, sends it with the current one to the panel, and on success
 * signs the user out. The setters feed canSubmit() and confirmError(), and since they share one
 * changed() signal, each edit makes bound pages read both again. submit() starts the coroutine
 * _submit(), which updates the remembered login before it waits for _showSuccess(). The page may
 * be destroyed during a wait, so members are touched afterwards only through a QPointer check.
 */
#include "change_password_screen.h"

#include "login_screen.h"
#include "log/log.h"
#include "panel/user_api.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>

namespace app {

ChangePasswordScreen::ChangePasswordScreen(QObject* parent)
    : QObject(parent)
{
}

void ChangePasswordScreen::openChangePassword()
{
    NavigationService::instance().pushNamed(QStringLiteral("/change-password"));
}

void ChangePasswordScreen::setCurrentPassword(const QString& text)
{
    if (_currentPassword == text)
        return;
    _currentPassword = text;
    emit changed();
}

void ChangePasswordScreen::setNewPassword(const QString& text)
{
    if (_newPassword == text)
        return;
    _newPassword = text;
    emit changed();
}

void ChangePasswordScreen::setConfirmPassword(const QString& text)
{
    if (_confirmPassword == text)
        return;
    _confirmPassword = text;
    emit changed();
}

void ChangePasswordScreen::setObscureNew(bool obscure)
{
    if (_obscureNew == obscure)
        return;
    _obscureNew = obscure;
    emit changed();
}

void ChangePasswordScreen::setObscureConfirm(bool obscure)
{
    if (_obscureConfirm == obscure)
        return;
    _obscureConfirm = obscure;
    emit changed();
}

// The length counts UTF-16 units against kMinLength: seven letters are refused, eight pass if the
// confirmation is identical.
bool ChangePasswordScreen::canSubmit() const
{
    // Nothing is trimmed: blanks are part of a password.
    return !_currentPassword.isEmpty() && _newPassword.size() >= kMinLength && _confirmPassword == _newPassword;
}

QString ChangePasswordScreen::confirmError() const
{
    // An empty confirmation gives no error text, yet canSubmit() still refuses it.
    if (!_confirmPassword.isEmpty() && _confirmPassword != _newPassword)
        return QStringLiteral("两次密码不一致");
    return {};
}

void ChangePasswordScreen::submit()
{
    _submit();  // runs on its own; it checks that the page still exists after every wait
}

QCoro::Task<> ChangePasswordScreen::_submit()
{
    if (!canSubmit() || _isLoading)
        co_return;
    QPointer<ChangePasswordScreen> self(this);
    // Copies keep the request and the remembered password the same even if the fields are edited
    // during the wait.
    const QString newPassword = _newPassword;
    const QString oldPassword = _currentPassword;
    // Set before the first wait, so a second submit() returns at the check above.
    _isLoading = true;
    emit changed();
    try {
        UserApi api;
        // The new password goes first, the old one second.
        const ApiResult<bool> result = co_await api.changePassword(newPassword, oldPassword);
        if (result.success) {
            // The remembered sign-in must not keep a password that no longer works, whether or not
            // the page is still there.
            co_await LoginScreen::updateRememberedPassword(newPassword);
            if (self)
                co_await _showSuccess();
        } else if (self) {
            const QString message = result.message.value_or(QString());
            ToastService::instance().show(message.isEmpty() ? QStringLiteral("修改密码失败") : message);
        }
    } catch (const std::exception& error) {
        logLine(u"ChangePasswordScreen", QStringLiteral("修改密码异常: ") + QString::fromUtf8(error.what()));
        if (self)
            ToastService::instance().show(QStringLiteral("网络错误，请稍后重试"));
    }
    // Success, refusal and exception all arrive here, so the flag cannot stay set on a living
    // page.
    if (self) {
        _isLoading = false;
        emit changed();
    }
}

QCoro::Task<> ChangePasswordScreen::_showSuccess()
{
    QPointer<ChangePasswordScreen> self(this);
    DialogRequest request;
    request.title = QStringLiteral("修改成功");
    request.message = QStringLiteral("密码已成功修改，请使用新密码登录");
    request.actions = {{QStringLiteral("ok"), QStringLiteral("确定"), DialogAction::Filled}};
    request.dismissible = false;
    co_await DialogService::instance().open(std::move(request));
    // The one sign-out of the client: user state, stored token and cookie, and the proxy clean-up.
    co_await UserProvider::instance().signOut();
    // Signing out does not depend on the page; only the navigation does.
    if (self)
        NavigationService::instance().resetTo(QStringLiteral("/login"));
}

}  // namespace app
