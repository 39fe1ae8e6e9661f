// The account actions of the signed-in user: a new period, the account's deletion, logout and sign-out.

#include "state/user_account_actions.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "panel/network_exceptions.h"
#include "panel/token_service.h"
#include "proxy/proxy_service.h"

#include <QCoroSignal>

namespace app {

namespace {

// The user state's own log lines.
void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

}  // namespace

UserAccountActions::UserAccountActions(UserState& state, Hooks hooks)
    : _state(state)
    , _hooks(std::move(hooks))
{
}

// False has three sources: a disabled feature leaves _state.error alone, a refusal puts the
// panel's message there, and an exception puts a fixed text there while its details go to the log.
QCoro::Task<bool> UserAccountActions::newPeriod()
{
    if (!AppConfigService::isFeatureEnabled(PanelFeature::newPeriod)) {
        ulog(QStringLiteral("流量续期功能未启用"));
        co_return false;
    }
    try {
        const ApiResult<bool> result = co_await ApiRegistry::instance().userApi().newPeriod();
        if (result.success) {
            // The hook may be empty, and calling an empty std::function throws. The reload is
            // awaited, so it has ended when the caller gets true.
            if (_hooks.refreshUser)
                co_await _hooks.refreshUser();
            co_return true;
        }
        _state.error = result.message;
        _state.notify();
        co_return false;
    } catch (const std::exception& error) {
        ulog(QStringLiteral("流量续期失败: ") + exceptionText(error));
        _state.error = QStringLiteral("流量续期失败");
        _state.notify();
        co_return false;
    }
}

QCoro::Task<bool> UserAccountActions::deleteAccount()
{
    if (!AppConfigService::isFeatureEnabled(PanelFeature::deleteAccount)) {
        ulog(QStringLiteral("删除账户功能未启用"));
        co_return false;
    }
    try {
        const ApiResult<bool> result = co_await ApiRegistry::instance().userApi().deleteAccount();
        if (!result.success) {
            _state.error = result.message;
            _state.notify();
            co_return false;
        }
    } catch (const std::exception& error) {
        ulog(QStringLiteral("删除账户失败: ") + exceptionText(error));
        _state.error = QStringLiteral("删除账户失败");
        _state.notify();
        co_return false;
    }
    // The account is gone on the panel: nothing of the sign-in may stay here.
    co_await signOut();
    co_return true;
}

// Clearing the credentials may fail; that is only logged, so the user still leaves memory. No
// co_await follows it, so other coroutines on this thread don't see the epoch raised with the old
// user still set.
QCoro::Task<> UserAccountActions::forgetSignIn()
{
    try {
        co_await TokenService::instance().clear();
    } catch (const std::exception& error) {
        ulog(QStringLiteral("清除登录凭据失败: ") + exceptionText(error));
    }
    ++_state.signInEpoch;
    if (_hooks.endSupportChat)
        _hooks.endSupportChat();
    _state.user.reset();
    _state.checkedInToday = false;
}

QCoro::Task<> UserAccountActions::expireSession()
{
    co_await forgetSignIn();
    _state.notify();
}

QCoro::Task<> UserAccountActions::logout()
{
    co_await forgetSignIn();
    _state.error.reset();
    _state.notify();
}

// The flag is tested and set without a suspension in between, so of two calls on one thread the
// second finds it set and waits instead of starting another logout.
QCoro::Task<> UserAccountActions::signOut()
{
    if (_signingOut) {
        // Can't miss the signal: the flag falls directly before the emit, with no suspension
        // between, so whoever sees it set is still ahead of the signal.
        co_await qCoro(this, &UserAccountActions::signedOut);
        co_return;
    }
    _signingOut = true;
    // Made here at the latest, so that the sign-in service's logout runs the proxy clean-up.
    ProxyService::instance();
    co_await logout();
    try {
        co_await AuthService::instance().logout();
    } catch (const std::exception& error) {
        ulog(QStringLiteral("退出登录失败: ") + exceptionText(error));
    }
    // Cleared first, so that a slot or a resumed waiter reads isSigningOut() as false. A failed
    // service logout gets here too; otherwise waiting callers would hang.
    _signingOut = false;
    emit signedOut();
}

}  // namespace app
