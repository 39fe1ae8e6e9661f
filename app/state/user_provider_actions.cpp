// The check-ins and account actions of UserProvider.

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

const QString kLastCheckinKey = QStringLiteral("last_checkin_date");
const QString kAlreadyCheckedIn = QStringLiteral("今日已签到，明天再来吧");

void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

CheckinResult failed(QString message)
{
    return CheckinResult{false, std::nullopt, std::move(message)};
}

// The panel itself answered the check-in (accepted or refused). A request that never got there
// (no connection, time-out) or a gateway that could not reach the panel is no answer.
bool panelAnswered(const ApiResult<CheckinReply>& result)
{
    if (result.success)
        return true;
    if (!result.code || *result.code <= 0)
        return false;
    return *result.code != 502 && *result.code != 503 && *result.code != 504;
}

// The refusal text: the reply's message, else the request's, else the fallback.
QString refusalText(const ApiResult<CheckinReply>& result, const QString& fallback)
{
    if (result.data && !result.data->message.isEmpty())
        return result.data->message;
    if (result.message && !result.message->isEmpty())
        return *result.message;
    return fallback;
}

}  // namespace

QString UserProvider::todayDateKey()
{
    const QDate today = Clock::instance().now().toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(today.year())
        .arg(today.month(), 2, 10, QLatin1Char('0'))
        .arg(today.day(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<> UserProvider::_loadCheckinState()
{
    try {
        const std::optional<QString> stored = co_await secureRead(kLastCheckinKey);
        if (stored && *stored == todayDateKey()) {
            _hasCheckedInToday = true;
            notifyListeners();
        } else {
            _hasCheckedInToday = false;
        }
    } catch (const std::exception& error) {
        ulog(QStringLiteral("_loadCheckinState error: ") + exceptionText(error));
    }
}

QCoro::Task<> UserProvider::_saveCheckinState()
{
    try {
        co_await secureWrite(kLastCheckinKey, todayDateKey());
    } catch (const std::exception& error) {
        ulog(QStringLiteral("_saveCheckinState error: ") + exceptionText(error));
    }
}

QCoro::Task<> UserProvider::recordCheckin()
{
    _hasCheckedInToday = true;
    co_await _saveCheckinState();
    notifyListeners();
}

QCoro::Task<std::optional<CheckinResult>> UserProvider::normalCheckin()
{
    ulog(QStringLiteral("normalCheckin 开始"));
    const bool enabled = AppConfigService::isFeatureEnabled(PanelFeature::checkin);
    ulog(QStringLiteral("enableCheckin=%1, _hasCheckedInToday=%2").arg(flag(enabled), flag(_hasCheckedInToday)));
    if (!enabled) {
        ulog(QStringLiteral("签到功能未启用"));
        co_return std::nullopt;
    }
    if (_hasCheckedInToday) {
        ulog(QStringLiteral("本地缓存显示今日已签到"));
        co_return failed(kAlreadyCheckedIn);
    }
    try {
        const ApiResult<CheckinReply> result = co_await ApiRegistry::instance().userApi().checkin();
        const bool accepted = result.success && result.data && result.data->success;
        ulog(QStringLiteral("normalCheckin API 返回: isSuccess=%1, data.success=%2")
                 .arg(flag(result.success), flag(result.data && result.data->success)));
        if (!accepted) {
            if (!panelAnswered(result)) {
                // Nothing reached the panel: today stays open, so a retry asks it again.
                const QString text = result.message.value_or(QStringLiteral("网络错误"));
                ulog(QStringLiteral("normalCheckin error: ") + text);
                co_return failed(QStringLiteral("签到失败: ") + text);
            }
            ulog(QStringLiteral("普通签到 API 返回失败，保存缓存状态"));
            co_await recordCheckin();
            co_return failed(refusalText(result, QStringLiteral("签到失败")));
        }
        ulog(QStringLiteral("普通签到成功，保存状态"));
        co_await recordCheckin();
        co_await fetchUserInfo();
        const qint64 traffic = result.data->traffic;
        const QString message = traffic < 1
            ? QStringLiteral("签到成功")
            : QStringLiteral("签到成功，获得 +") + CheckinResult::trafficText(traffic) + QStringLiteral(" 流量");
        co_return CheckinResult{true, traffic, message};
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        ulog(QStringLiteral("normalCheckin error: ") + text);
        co_return failed(QStringLiteral("签到失败: ") + text);
    }
}

QCoro::Task<std::optional<CheckinResult>> UserProvider::luckyCheckin(QString unit, double value)
{
    ulog(QStringLiteral("luckyCheckin 开始: value=%1, unit=%2").arg(QString::number(value), unit));
    const bool enabled = AppConfigService::isFeatureEnabled(PanelFeature::checkin);
    ulog(QStringLiteral("enableCheckin=%1, _hasCheckedInToday=%2").arg(flag(enabled), flag(_hasCheckedInToday)));
    if (!enabled) {
        ulog(QStringLiteral("签到功能未启用"));
        co_return std::nullopt;
    }
    if (_hasCheckedInToday) {
        ulog(QStringLiteral("本地缓存显示今日已签到，直接返回"));
        co_return failed(kAlreadyCheckedIn);
    }
    try {
        const ApiResult<CheckinReply> result = co_await ApiRegistry::instance().userApi().luckyCheckin(value, unit);
        const bool accepted = result.success && result.data && result.data->success;
        ulog(QStringLiteral("luckyCheckin API 返回: isSuccess=%1, data.success=%2")
                 .arg(flag(result.success), flag(result.data && result.data->success)));
        if (!accepted) {
            if (!panelAnswered(result)) {
                const QString text = result.message.value_or(QStringLiteral("网络错误"));
                ulog(QStringLiteral("luckyCheckin error: ") + text);
                co_return failed(QStringLiteral("运气签到失败: ") + text);
            }
            ulog(QStringLiteral("运气签到 API 返回失败，保存缓存状态"));
            co_await recordCheckin();
            co_return failed(refusalText(result, QStringLiteral("运气签到失败")));
        }
        co_await recordCheckin();
        co_await fetchUserInfo();
        const qint64 traffic = result.data->traffic;
        QString message = QStringLiteral("运气签到成功");
        if (traffic != 0) {
            message += QStringLiteral("，") + (traffic > 0 ? QStringLiteral("+") : QString())
                + CheckinResult::trafficText(traffic) + QStringLiteral(" 流量");
        }
        co_return CheckinResult{true, traffic, message};
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        ulog(QStringLiteral("luckyCheckin error: ") + text);
        co_return failed(QStringLiteral("运气签到失败: ") + text);
    }
}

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
    if (_signingOut) {
        co_await qCoro(this, &UserProvider::signedOut);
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
    _signingOut = false;
    emit signedOut();
}

}  // namespace app
