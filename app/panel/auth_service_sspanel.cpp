// The SSPanel Metron branches of AuthService: sign-in with the session cookie. Until the SSPanel
// Metron API classes are in place these answer with the plain failure texts and store nothing.
#include "panel/auth_service.h"

#include "shell/log/log.h"

namespace app {

QCoro::Task<AuthResult> AuthService::sspanelLogin(QString email, QString password)
{
    Q_UNUSED(email);
    Q_UNUSED(password);
    logLine(u"AuthService", QStringLiteral("SSPanel 登录暂不可用"));
    co_return AuthResult::failure(QStringLiteral("登录失败"));
}

QCoro::Task<AuthResult> AuthService::sspanelRegister(QString email, QString emailCode, QString inviteCode,
                                                     QString name, QString password)
{
    Q_UNUSED(email);
    Q_UNUSED(emailCode);
    Q_UNUSED(inviteCode);
    Q_UNUSED(name);
    Q_UNUSED(password);
    logLine(u"AuthService", QStringLiteral("SSPanel 注册暂不可用"));
    co_return AuthResult::failure(QStringLiteral("注册失败"));
}

QCoro::Task<std::optional<User>> AuthService::sspanelFetchUserInfo()
{
    co_return std::nullopt;
}

}  // namespace app
