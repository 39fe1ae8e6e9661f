// The SSPanel Metron branches of AuthService: sign-in with the session cookie.
#include "panel/auth_service.h"

#include "log/log.h"
#include "panel/network_exceptions.h"
#include "panel/sspanel_metron_auth_api.h"
#include "panel/sspanel_metron_user_api.h"
#include "panel/token_service.h"

namespace app {

namespace {

void alog(const QString& line)
{
    logLine(u"AuthService", line);
}

const QString networkErrorText = QStringLiteral("网络错误，请稍后重试");

}  // namespace

// Success needs both the success flag and cookies in the reply. A reply that reports success
// without cookies ends as a failure, with the reply's message or the fixed text.
QCoro::Task<AuthResult> AuthService::sspanelLogin(QString email, QString password)
{
    try {
        const SSPanelAuthResult result = co_await SSPanelMetronAuthApi().login(email, password);
        if (result.success && result.cookies) {
            // Awaited before success is returned, so a caller that sees success finds the saving
            // finished.
            co_await _tokenService->saveSspanelCookie(*result.cookies);
            alog(QStringLiteral("SSPanel login success, cookie saved"));
            co_return AuthResult::success();
        }
        co_return AuthResult::failure(result.message.value_or(QStringLiteral("登录失败")));
    } catch (const std::exception& error) {
        // The details go into the log only; the user sees the fixed network text.
        alog(QStringLiteral("SSPanel 登录异常: ") + exceptionText(error));
        co_return AuthResult::failure(networkErrorText);
    }
}

QCoro::Task<AuthResult> AuthService::sspanelRegister(QString email, QString emailCode, QString inviteCode,
                                                     QString name, QString password)
{
    try {
        // The order here differs from this method's own parameters: password and name come before
        // the two codes. All five are QString, so the compiler would not notice a swap.
        const SSPanelAuthResult result =
            co_await SSPanelMetronAuthApi().registerAccount(email, password, name, inviteCode, emailCode);
        if (result.success && result.cookies) {
            co_await _tokenService->saveSspanelCookie(*result.cookies);
            alog(QStringLiteral("SSPanel register success, cookie saved"));
            co_return AuthResult::success();
        }
        co_return AuthResult::failure(result.message.value_or(QStringLiteral("注册失败")));
    } catch (const std::exception& error) {
        alog(QStringLiteral("SSPanel 注册异常: ") + exceptionText(error));
        co_return AuthResult::failure(networkErrorText);
    }
}

QCoro::Task<std::optional<User>> AuthService::sspanelFetchUserInfo()
{
    const SSPanelResult<SSPanelUser> result = co_await SSPanelMetronUserApi().getUserInfo();
    // On failure _currentUser keeps its earlier value. There is no catch here, so an exception
    // reaches the awaiting caller.
    if (!result.success || !result.data)
        co_return std::nullopt;
    _currentUser = result.data->toUser();
    co_return std::optional<User>(_currentUser);  // a copy: a task moves from what it is given
}

}  // namespace app
