/*
 * Resets a forgotten password in two requests: one has a code mailed, the other sends e-mail, code
 * and new password. sendCode() and resetPassword() refuse repeated presses and start the
 * coroutines, which check the input, set their busy flag, wait, and report by toast. A successful
 * reset drops the remembered password and replaces the page with the login page. After each
 * request the page is used only if its QPointer is still set.
 */
#include "forgot_password_screen.h"

#include "login_screen.h"

#include "email_code_countdown.h"
#include "config/app_config_service.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "panel/comm_api.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

void toast(const QString& text)
{
    ToastService::instance().show(text);
}

}  // namespace

// The countdown is a child of this object, so it is deleted with the page.
ForgotPasswordScreen::ForgotPasswordScreen(QObject* parent)
    : QObject(parent)
    , _countdown(new EmailCodeCountdown(this))
{
    // The countdown property notifies through stateChanged, so every step has to be passed on.
    connect(_countdown, &EmailCodeCountdown::changed, this, &ForgotPasswordScreen::stateChanged);
}

void ForgotPasswordScreen::setEmail(const QString& text)
{
    if (_email != text) {
        _email = text;
        emit fieldsChanged();
    }
}

void ForgotPasswordScreen::setNewPassword(const QString& text)
{
    if (_newPassword != text) {
        _newPassword = text;
        emit fieldsChanged();
    }
}

void ForgotPasswordScreen::setCode(const QString& text)
{
    if (_code != text) {
        _code = text;
        emit fieldsChanged();
    }
}

void ForgotPasswordScreen::setObscurePassword(bool obscure)
{
    if (_obscurePassword != obscure) {
        _obscurePassword = obscure;
        emit stateChanged();
    }
}

int ForgotPasswordScreen::countdown() const
{
    return _countdown->seconds();
}

void ForgotPasswordScreen::sendCode()
{
    // These checks stand here and not in _sendCode(), so a direct call of the coroutine skips
    // them.
    if (_isSendingCode || _countdown->running())
        return;
    _sendCode();  // runs on its own; it checks that the page still exists after the request
}

void ForgotPasswordScreen::resetPassword()
{
    if (_isLoading)
        return;
    _resetPassword();
}

void ForgotPasswordScreen::backToLogin()
{
    NavigationService::instance().replaceTop(QStringLiteral("/login"));
}

QCoro::Task<> ForgotPasswordScreen::_sendCode()
{
    QPointer<ForgotPasswordScreen> self(this);
    const QString email = _email.trimmed();
    if (email.isEmpty()) {
        toast(QStringLiteral("请先输入邮箱"));
        co_return;
    }
    if (!email.contains(QLatin1Char('@'))) {
        toast(QStringLiteral("请输入有效的邮箱地址"));
        co_return;
    }
    if (AppConfigService::instance().isSSPanelMetron()) {
        // The panel has no client-side reset: no code is asked for on a path it does not serve.
        toast(QStringLiteral("当前面板不支持在客户端找回密码"));
        co_return;
    }
    // Set only after the input checks, so their early returns leave no busy flag behind.
    _isSendingCode = true;
    emit stateChanged();
    try {
        const ApiResult<bool> result = co_await ApiRegistry::instance().commApi().sendEmailVerify(email);
        if (self) {
            if (result.success) {
                toast(QStringLiteral("验证码已发送"));
                // Starts only when the panel accepted the request; after a failure the user can
                // try again at once.
                _countdown->start();
            } else {
                // A missing and an empty message both take the fixed text, so the optional is
                // dereferenced only when it holds a value.
                toast(result.message.value_or(QString()).isEmpty() ? QStringLiteral("发送验证码失败") : *result.message);
            }
        }
    } catch (const std::exception&) {
        if (self)
            toast(QStringLiteral("发送验证码失败"));
    }
    if (self) {
        _isSendingCode = false;
        emit stateChanged();
    }
}

QCoro::Task<> ForgotPasswordScreen::_resetPassword()
{
    QPointer<ForgotPasswordScreen> self(this);
    const QString email = _email.trimmed();
    const QString code = _code.trimmed();
    // E-mail and code are trimmed but the password is not: blanks around it are sent and count
    // towards its length.
    const QString password = _newPassword;
    if (email.isEmpty()) {
        toast(QStringLiteral("请输入邮箱地址"));
        co_return;
    }
    if (!email.contains(QLatin1Char('@'))) {
        toast(QStringLiteral("请输入有效的邮箱地址"));
        co_return;
    }
    if (password.isEmpty()) {
        toast(QStringLiteral("请输入新密码"));
        co_return;
    }
    // Five UTF-16 units are refused, six pass.
    if (password.size() < 6) {
        toast(QStringLiteral("密码长度不能少于6位"));
        co_return;
    }
    if (code.isEmpty()) {
        toast(QStringLiteral("请输入邮箱验证码"));
        co_return;
    }

    _isLoading = true;
    emit stateChanged();
    try {
        const AuthResult result = co_await AuthService::instance().resetPassword(email, code, password);
        if (result.isSuccess) {
            // The login page must not fill in a password that no longer works, page or no page.
            co_await LoginScreen::forgetRememberedPassword(email);
        }
        if (self) {
            if (result.isSuccess) {
                toast(QStringLiteral("密码重置成功"));
                NavigationService::instance().replaceTop(QStringLiteral("/login"));
            } else {
                toast(result.message.value_or(QString()).isEmpty() ? QStringLiteral("重置密码失败") : *result.message);
            }
        }
    } catch (const std::exception&) {
        if (self)
            toast(QStringLiteral("重置密码失败，请稍后重试"));
    }
    // Checked again because the page may have gone during the waits or the navigation above.
    if (self) {
        _isLoading = false;
        emit stateChanged();
    }
}

}  // namespace app
