// The account actions of UserProvider: a new period, the account's deletion, logout and sign-out.

#include "state/user_provider.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "panel/network_exceptions.h"
#include "panel/token_service.h"
#include "platform/clock.h"
#include "proxy/proxy_service.h"

#include <QCoroSignal>

namespace app {

namespace {

void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

}  // namespace

// True only after the panel accepted and the user was loaded again, so the caller already sees the
// new traffic figures. A refusal shows the panel's own message; an exception shows a fixed text
// and leaves its detail to the log.
QCoro::Task<bool> UserProvider::newPeriod()
{
    if (!AppConfigService::isFeatureEnabled(PanelFeature::newPeriod)) {
        ulog(QStringLiteral("流量续期功能未启用"));
        co_return false;
    }
    try {
        const ApiResult<bool> result = co_await ApiRegistry::instance().userApi().newPeriod();
        if (result.success) {
            co_await fetchUserInfo();
            co_return true;
        }
        _error = result.message;
        notifyListeners();
        co_return false;
    } catch (const std::exception& error) {
        ulog(QStringLiteral("流量续期失败: ") + exceptionText(error));
        _error = QStringLiteral("流量续期失败");
        notifyListeners();
        co_return false;
    }
}

// On false the local sign-in is untouched; true comes only after the complete sign-out.
QCoro::Task<bool> UserProvider::deleteAccount()
{
    if (!AppConfigService::isFeatureEnabled(PanelFeature::deleteAccount)) {
        ulog(QStringLiteral("删除账户功能未启用"));
        co_return false;
    }
    try {
        const ApiResult<bool> result = co_await ApiRegistry::instance().userApi().deleteAccount();
        if (!result.success) {
            _error = result.message;
            notifyListeners();
            co_return false;
        }
    } catch (const std::exception& error) {
        ulog(QStringLiteral("删除账户失败: ") + exceptionText(error));
        _error = QStringLiteral("删除账户失败");
        notifyListeners();
        co_return false;
    }
    // The account is gone on the panel: nothing of the sign-in may stay here.
    co_await signOut();
    co_return true;
}

QCoro::Task<> UserProvider::logout()
{
    co_await forgetSignIn();
    _error.reset();
    notifyListeners();
}

QCoro::Task<> UserProvider::signOut()
{
    // A second caller waits for the running sign-out's signal instead of starting the steps again.
    if (_signingOut) {
        co_await qCoro(this, &UserProvider::signedOut);
        co_return;
    }
    // Set before the first co_await, since another call can arrive while this one is suspended.
    _signingOut = true;
    // Made here at the latest, so that the sign-in service's logout runs the proxy clean-up.
    ProxyService::instance();
    co_await logout();
    try {
        // A failure here is only logged: the local sign-in is already gone, and the steps below
        // must still run or waiting callers would never resume.
        co_await AuthService::instance().logout();
    } catch (const std::exception& error) {
        ulog(QStringLiteral("退出登录失败: ") + exceptionText(error));
    }
    // Cleared before the signal, so a listener that calls signOut() again starts a new run rather
    // than waiting for a signal that has already passed.
    _signingOut = false;
    emit signedOut();
}

}  // namespace app
