/*
 * Runs the account operations against either kind of panel and keeps the signed-in user in memory.
 * Each operation first asks which panel is configured: SSPanel Metron goes to the sspanel
 * functions, other panels to the UserApi of ApiRegistry. A V2Board-style login or registration
 * that yields a token passes through finishTokenSignIn, which stores the token and then loads the
 * user. Failures come back as an AuthResult or an empty user, with exceptions written to the log.
 * logout undoes all of this, starting with the proxy.
 */
#include "panel/auth_service.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/network_service.h"
#include "panel/sspanel_metron_notices.h"
#include "panel/token_service.h"

namespace app {

namespace {

const QString networkErrorText = QStringLiteral("网络错误，请稍后重试");

void alog(const QString& line)
{
    logLine(u"AuthService", line);
}

// Asked anew at each call, so a changed configuration takes effect with the next operation.
bool isSspanel()
{
    return AppConfigService::instance().isSSPanelMetron();
}

}  // namespace

AuthService& AuthService::instance()
{
    static AuthService* service = new AuthService();
    return *service;
}

AuthService::AuthService()
    : _tokenService(&TokenService::instance())
{
    installSspanelMetronBranches();
}

// Without a navigator, as before the shell has set one, the answer is false.
bool AuthService::navigateToLogin() const
{
    return _loginNavigator ? _loginNavigator() : false;
}

QCoro::Task<AuthResult> AuthService::finishTokenSignIn(QString authData, QString emptyTokenText)
{
    if (authData.isEmpty())
        co_return AuthResult::failure(emptyTokenText);
    // Saved before the user is fetched, so that the token is in the store when that request is
    // made.
    co_await _tokenService->saveToken(authData);
    // The result is ignored on purpose of the flow: the sign-in counts as successful once the
    // token is saved, and getUserInfo can fetch a missing user later.
    co_await fetchUserInfo();
    co_return AuthResult::success();
}

QCoro::Task<AuthResult> AuthService::login(QString email, QString password)
{
    // This branch lies outside the try below, so sspanelLogin has to report its own failures as an
    // AuthResult.
    if (isSspanel())
        co_return co_await sspanelLogin(email, password);
    try {
        const ApiResult<AuthToken> result = co_await ApiRegistry::instance().userApi().login(email, password);
        // A success without data falls through to the failure below. The try also covers
        // finishTokenSignIn, so an exception while saving the token ends as the network error
        // text.
        if (result.success && result.data)
            co_return co_await finishTokenSignIn(result.data->authData, QStringLiteral("登录失败：未获取到 Token"));
        co_return AuthResult::failure(result.message.value_or(QStringLiteral("登录失败")));
    } catch (const std::exception& error) {
        alog(QStringLiteral("登录异常: ") + exceptionText(error));
        co_return AuthResult::failure(networkErrorText);
    }
}

QCoro::Task<AuthResult> AuthService::registerAccount(QString email, QString emailCode, QString inviteCode,
                                                     std::optional<QString> username, QString password,
                                                     QString recaptchaToken)
{
    if (isSspanel()) {
        const QString name = username ? *username : email.section(QLatin1Char('@'), 0, 0);
        co_return co_await sspanelRegister(email, emailCode, inviteCode, name, password);
    }
    try {
        const ApiResult<AuthToken> result = co_await ApiRegistry::instance().userApi().registerAccount(
            email, password, inviteCode, emailCode, recaptchaToken);
        if (result.success && result.data)
            co_return co_await finishTokenSignIn(result.data->authData, QStringLiteral("注册失败：未获取到 Token"));
        co_return AuthResult::failure(result.message.value_or(QStringLiteral("注册失败")));
    } catch (const std::exception& error) {
        alog(QStringLiteral("注册异常: ") + exceptionText(error));
        co_return AuthResult::failure(networkErrorText);
    }
}

QCoro::Task<AuthResult> AuthService::resetPassword(QString email, QString emailCode, QString newPassword)
{
    // An SSPanel Metron panel has no V2Board-style reset; nothing is sent there.
    if (isSspanel())
        co_return AuthResult::failure(QStringLiteral("当前面板不支持在客户端找回密码"));
    try {
        const ApiResult<bool> result =
            co_await ApiRegistry::instance().userApi().forgetPassword(email, emailCode, newPassword);
        // The flag alone decides; the bool in data is not looked at, and the user is not signed in
        // by a reset.
        if (result.success)
            co_return AuthResult::success();
        co_return AuthResult::failure(result.message.value_or(QStringLiteral("重置密码失败")));
    } catch (const std::exception& error) {
        alog(QStringLiteral("重置密码异常: ") + exceptionText(error));
        co_return AuthResult::failure(networkErrorText);
    }
}

QCoro::Task<std::optional<User>> AuthService::getUserInfo(bool forceRefresh)
{
    // The held user is returned without asking the panel, so it can be older than the panel's
    // data.
    if (!forceRefresh && _currentUser)
        co_return std::optional<User>(_currentUser);  // a copy: the member must stay
    co_return co_await fetchUserInfo();
}

// An empty result means that this fetch failed, not that nobody is signed in: _currentUser keeps
// its earlier value.
QCoro::Task<std::optional<User>> AuthService::fetchUserInfo()
{
    try {
        // Inside the try, unlike in login, so an exception from this branch also ends as an empty
        // result.
        if (isSspanel())
            co_return co_await sspanelFetchUserInfo();
        const ApiResult<User> result = co_await ApiRegistry::instance().userApi().getUserInfo();
        if (result.success && result.data) {
            _currentUser = result.data;
            co_return std::optional<User>(_currentUser);  // a copy: the member must stay
        }
        co_return std::nullopt;
    } catch (const std::exception& error) {
        alog(QStringLiteral("获取用户信息失败: ") + exceptionText(error));
        co_return std::nullopt;
    }
}

QCoro::Task<> AuthService::logout()
{
    // Comes first, while the user and the credentials are still there. A failure is only logged,
    // because the sign-out must go on regardless.
    if (_proxyCleanup) {
        try {
            co_await _proxyCleanup();
        } catch (const std::exception& error) {
            alog(QStringLiteral("ProxyService cleanup failed: ") + exceptionText(error));
        }
    }
    // Dropped before the next awaits, so code that runs while they are pending already sees no
    // current user.
    _currentUser.reset();
    co_await _tokenService->clear();
    co_await secureDelete(QStringLiteral("cached_user"));
    // Last, once the credentials are gone, so the next account does not start with this one's
    // cached subscription.
    ApiRegistry::instance().clearSubscriptionCache();
}

}  // namespace app
