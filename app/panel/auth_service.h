#pragma once

#include "panel/user.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class TokenService;

// The outcome of login, registration and password reset.
struct AuthResult {
    bool isSuccess = false;
    std::optional<QString> message;  // none on success

    static AuthResult success() { return {true, std::nullopt}; }
    static AuthResult failure(QString text) { return {false, std::move(text)}; }
};

// Signs the user in, registers, resets the password, holds the current User and logs out. The
// credential itself lives in the token store. None of the operations throws.
class AuthService {
public:
    // Made on first use; installs itself as the transport's answer to a lost sign-in.
    static AuthService& instance();

    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    QCoro::Task<AuthResult> login(QString email, QString password);
    // `username` is used by SSPanel Metron panels only (none: the e-mail's part before "@").
    QCoro::Task<AuthResult> registerAccount(QString email, QString emailCode, QString inviteCode,
                                            std::optional<QString> username, QString password,
                                            QString recaptchaToken);
    QCoro::Task<AuthResult> resetPassword(QString email, QString emailCode, QString newPassword);
    // The current user, or a fresh one when there is none or forceRefresh is set.
    QCoro::Task<std::optional<User>> getUserInfo(bool forceRefresh = false);
    // Fetches the user; a success becomes the current user, anything else leaves it as it was.
    QCoro::Task<std::optional<User>> fetchUserInfo();
    // Proxy clean-up, forgets the user, clears the credentials, "cached_user" and the cached
    // subscription. Nothing goes to the panel; the caller navigates.
    QCoro::Task<> logout();

    const std::optional<User>& currentUser() const { return _currentUser; }
    TokenService& tokenService() const { return *_tokenService; }

    // The proxy engine's clean-up, run first at logout. Set by the proxy engine.
    void setProxyCleanup(std::function<QCoro::Task<>()> cleanup) { _proxyCleanup = std::move(cleanup); }
    // Shows "/login" with nothing below it; true when a navigator was there. Set by the shell.
    void setLoginNavigator(std::function<bool()> navigator) { _loginNavigator = std::move(navigator); }
    // Shows "/login" through the navigator set; false without one or when no page is shown.
    bool navigateToLogin() const;

private:
    AuthService();

    // After a V2Board-style login or registration answered with a token.
    QCoro::Task<AuthResult> finishTokenSignIn(QString authData, QString emptyTokenText);

    // SSPanel Metron panels (session cookie instead of token).
    QCoro::Task<AuthResult> sspanelLogin(QString email, QString password);
    QCoro::Task<AuthResult> sspanelRegister(QString email, QString emailCode, QString inviteCode, QString name,
                                            QString password);
    QCoro::Task<std::optional<User>> sspanelFetchUserInfo();

    TokenService* _tokenService;
    std::optional<User> _currentUser;
    std::function<QCoro::Task<>()> _proxyCleanup;
    std::function<bool()> _loginNavigator;
};

}  // namespace app
