// The daily check-ins of the signed-in user.

#include "state/user_checkins.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/network_exceptions.h"
#include "panel/sspanel_metron_user_api.h"
#include "platform/clock.h"

namespace app {

namespace {

// Holds the day of the last recorded check-in, not a yes or no, so it runs out by itself when the
// date changes and needs no clearing.
const QString kLastCheckinKey = QStringLiteral("last_checkin_date");
const QString kAlreadyCheckedIn = QStringLiteral("今日已签到，明天再来吧");

// The user state's own log lines.
void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The middle field, the traffic, stays empty: a failed check-in has no amount to show.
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
    // Without a positive status code no HTTP reply arrived, so the panel can't have decided
    // anything.
    if (!result.code || *result.code <= 0)
        return false;
    // Other codes count as an answer even when they report an error: a 500 closes today, a 502
    // leaves it open for a retry.
    return *result.code != 502 && *result.code != 503 && *result.code != 504;
}

// The refusal text: the reply's message, else the request's, else the fallback.
QString refusalText(const ApiResult<CheckinReply>& result, const QString& fallback)
{
    // An empty text counts as none at both levels, so a reply with "" still lets the request's
    // message through.
    if (result.data && !result.data->message.isEmpty())
        return result.data->message;
    if (result.message && !result.message->isEmpty())
        return *result.message;
    return fallback;
}

}  // namespace

UserCheckins::UserCheckins(UserState& state, std::function<QCoro::Task<>()> refreshUser)
    : _state(state)
    , _refreshUser(std::move(refreshUser))
{
}

// The day is the device's local one, so a new check-in opens at local midnight. Month and day are
// padded to two digits, 3 and 7 giving "03" and "07"; load() compares the whole text for equality,
// so a changed format would make the stored key unknown.
QString UserCheckins::todayDateKey()
{
    const QDate today = Clock::instance().now().toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(today.year())
        .arg(today.month(), 2, 10, QLatin1Char('0'))
        .arg(today.day(), 2, 10, QLatin1Char('0'));
}

// A key of another day counts the same as no key. If the read throws, the flag keeps the value it
// had.
QCoro::Task<> UserCheckins::load()
{
    try {
        const std::optional<QString> stored = co_await secureRead(kLastCheckinKey);
        if (stored && *stored == todayDateKey()) {
            _state.checkedInToday = true;
            _state.notify();
        } else {
            _state.checkedInToday = false;
        }
    } catch (const std::exception& error) {
        ulog(QStringLiteral("_loadCheckinState error: ") + exceptionText(error));
    }
}

// A failed write is only logged. The flag in memory still blocks a second check-in in this
// process, but a restart would not know of it.
QCoro::Task<> UserCheckins::save()
{
    try {
        co_await secureWrite(kLastCheckinKey, todayDateKey());
    } catch (const std::exception& error) {
        ulog(QStringLiteral("_saveCheckinState error: ") + exceptionText(error));
    }
}

QCoro::Task<> UserCheckins::record()
{
    // Set before the write suspends, so a check-in started meanwhile already ends at the local
    // test. Listeners are told after the write, which save() lets fail quietly, so a store error
    // doesn't keep them from hearing of it.
    _state.checkedInToday = true;
    co_await save();
    _state.notify();
}

// An empty result means that the feature is off; a result with success false means that the
// check-in was tried or is already done today. The tests run from cheap to costly: feature, local
// flag, then the panel.
QCoro::Task<std::optional<CheckinResult>> UserCheckins::normalCheckin()
{
    ulog(QStringLiteral("normalCheckin 开始"));
    const bool enabled = AppConfigService::isFeatureEnabled(PanelFeature::checkin);
    ulog(QStringLiteral("enableCheckin=%1, _hasCheckedInToday=%2").arg(flag(enabled), flag(_state.checkedInToday)));
    if (!enabled) {
        ulog(QStringLiteral("签到功能未启用"));
        co_return std::nullopt;
    }
    if (_state.checkedInToday) {
        ulog(QStringLiteral("本地缓存显示今日已签到"));
        co_return failed(kAlreadyCheckedIn);
    }
    // Branches off after the shared tests, so sspanelCheckin() relies on them and doesn't repeat
    // them.
    if (AppConfigService::instance().isSSPanelMetron())
        co_return co_await sspanelCheckin();
    try {
        const ApiResult<CheckinReply> result = co_await ApiRegistry::instance().userApi().checkin();
        // Two levels of success: the request went through, and the reply in it accepts the
        // check-in. A successful request with a refusing reply, or with no data, is not accepted.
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
            // A refusal closes today just as an acceptance does, so the next tap gets the "already
            // checked in" text without a request.
            co_await record();
            co_return failed(refusalText(result, QStringLiteral("签到失败")));
        }
        ulog(QStringLiteral("普通签到成功，保存状态"));
        co_await record();
        // Comes after record(), so today is already saved if the reload fails, and before the
        // result, so the reload has ended when the caller shows the message.
        co_await _refreshUser();
        // The data is present here, as accepted includes that test. An amount below 1 gives the
        // plain success text, but the result still carries the number.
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

QCoro::Task<std::optional<CheckinResult>> UserCheckins::sspanelCheckin()
{
    // An SSPanel Metron panel checks in on its own page; its reply says "ret" and "msg". Today is
    // recorded as on the other road: once the panel answered, accepted or refused.
    try {
        const SSPanelResult<CheckinReply> result = co_await SSPanelMetronUserApi().checkin();
        ulog(QStringLiteral("normalCheckin API 返回: isSuccess=%1, data.success=%2")
                 .arg(flag(result.success), flag(result.data && result.data->success)));
        // Success here is that of the request; the panel's verdict is in the reply. No status code
        // is weighed as in panelAnswered(): a missing reply alone decides that today stays open.
        if (!result.success || !result.data) {
            // Nothing reached the panel, or it gave no reply: today stays open.
            const QString text = result.message.value_or(QStringLiteral("网络错误"));
            ulog(QStringLiteral("normalCheckin error: ") + text);
            co_return failed(QStringLiteral("签到失败: ") + text);
        }
        const CheckinReply& reply = *result.data;
        if (!reply.success) {
            ulog(QStringLiteral("普通签到 API 返回失败，保存缓存状态"));
            co_await record();
            co_return failed(reply.message.isEmpty() ? QStringLiteral("签到失败") : reply.message);
        }
        ulog(QStringLiteral("普通签到成功，保存状态"));
        co_await record();
        co_await _refreshUser();
        // The traffic stays empty and the panel's own message is shown instead; the fixed text
        // steps in only when that message is empty.
        co_return CheckinResult{true, std::nullopt, reply.message.isEmpty() ? QStringLiteral("签到成功") : reply.message};
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        ulog(QStringLiteral("normalCheckin error: ") + text);
        co_return failed(QStringLiteral("签到失败: ") + text);
    }
}

// Follows normalCheckin() in its tests, in what it records and in its empty result for a disabled
// feature, but has no branch for SSPanel Metron.
QCoro::Task<std::optional<CheckinResult>> UserCheckins::luckyCheckin(QString unit, double value)
{
    ulog(QStringLiteral("luckyCheckin 开始: value=%1, unit=%2").arg(QString::number(value), unit));
    const bool enabled = AppConfigService::isFeatureEnabled(PanelFeature::checkin);
    ulog(QStringLiteral("enableCheckin=%1, _hasCheckedInToday=%2").arg(flag(enabled), flag(_state.checkedInToday)));
    if (!enabled) {
        ulog(QStringLiteral("签到功能未启用"));
        co_return std::nullopt;
    }
    if (_state.checkedInToday) {
        ulog(QStringLiteral("本地缓存显示今日已签到，直接返回"));
        co_return failed(kAlreadyCheckedIn);
    }
    try {
        // The API takes the value first and the unit second, the reverse of this method's own
        // parameters.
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
            // The refused draw also uses up today for normalCheckin(), since both methods share
            // one flag and one stored key.
            co_await record();
            co_return failed(refusalText(result, QStringLiteral("运气签到失败")));
        }
        co_await record();
        co_await _refreshUser();
        const qint64 traffic = result.data->traffic;
        QString message = QStringLiteral("运气签到成功");
        // Unlike the normal check-in, a draw may also cost traffic, so only zero drops the amount.
        // A gain gets a "+" in front; a negative amount goes to trafficText() with nothing added.
        if (traffic != 0) {
            message += QStringLiteral("，") + (traffic > 0 ? QStringLiteral("+") : QString())
                + CheckinResult::trafficText(traffic) + QStringLiteral(" 流量");
        }
        co_return CheckinResult{true, traffic, message};
    } catch (const std::exception& error) {
        // Exceptions from the request, and from the reload after it, end here as a failed result,
        // so the caller needs no handler for them. Today stays recorded if record() had already
        // run.
        const QString text = exceptionText(error);
        ulog(QStringLiteral("luckyCheckin error: ") + text);
        co_return failed(QStringLiteral("运气签到失败: ") + text);
    }
}

}  // namespace app
