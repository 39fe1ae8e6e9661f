/*
 * Runs the daily and the lucky check-in as coroutines and turns their results into the text, flags
 * and wheel labels that QML reads. The two share the running flags and one outcome slot, so a run
 * of either blocks both. A run raises its flag, clears the outcome, emits changed(), awaits
 * UserProvider and then tests that the page still exists before it touches a member. A daily
 * result goes straight to the outcome, while a lucky success shows the wheel first and gets its
 * outcome text from wheelFinished().
 */
#include "checkin_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/format_bytes.h"
#include "panel/user.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

void clog(const QString& message)
{
    logLine(u"CheckinScreen", message);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

CheckinScreen::CheckinScreen(QObject* parent)
    : QObject(parent)
    , _random([] { return QRandomGenerator::global()->generateDouble(); })
{
    // Forwards the user state's signal as the page's own, so getters computed from UserProvider,
    // such as remainingText(), are read again although no member here changed.
    connect(&UserProvider::instance(), &UserProvider::changed, this, &CheckinScreen::changed);
}

void CheckinScreen::setAmount(const QString& amount)
{
    // Returning on an equal text keeps a two-way binding from triggering itself. The text is
    // stored as typed; luckyCheckin() trims and validates it.
    if (amount == _amount)
        return;
    _amount = amount;
    emit changed();
}

bool CheckinScreen::hasCheckedInToday() const
{
    return UserProvider::instance().hasCheckedInToday();
}

bool CheckinScreen::luckyAvailable() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::luckyCheckin);
}

QString CheckinScreen::dailySubtitle() const
{
    return AppConfigService::instance().isSSPanelMetron() ? QStringLiteral("每日签到获得随机流量")
                                                          : QStringLiteral("随机获得 10MB ~ 1GB 流量");
}

QString CheckinScreen::remainingText() const
{
    // Without a loaded user the line shows zero bytes instead of disappearing.
    const std::optional<User>& user = UserProvider::instance().user();
    return QStringLiteral("当前剩余流量: ") + formatBytes(user ? user->remainingTraffic() : 0);
}

bool CheckinScreen::controlsEnabled() const
{
    return !hasCheckedInToday() && !_dailyRunning && !_luckyRunning;
}

QString CheckinScreen::dailyButtonText() const
{
    return hasCheckedInToday() ? QStringLiteral("今日已签到") : QStringLiteral("立即签到");
}

QString CheckinScreen::luckyButtonText() const
{
    return hasCheckedInToday() ? QStringLiteral("今日已签到") : QStringLiteral("开始运气签到");
}

bool CheckinScreen::showCheckedInNote() const
{
    // An outcome still on display takes precedence, so right after a check-in the user sees its
    // result and not this general note.
    return hasCheckedInToday() && !_outcomeText && !_dailyRunning && !_luckyRunning && !_wheelShown;
}

bool CheckinScreen::showRuleNote() const
{
    return !hasCheckedInToday() && luckyAvailable();
}

// Emits nothing itself: callers finish their other changes and then emit changed() once. A null
// text means no outcome, but an empty string still counts as one for hasOutcome().
void CheckinScreen::setOutcome(std::optional<QString> text, std::optional<bool> success)
{
    _outcomeText = std::move(text);
    _outcomeSuccess = success;
}

void CheckinScreen::startDailyCheckin()
{
    // The once-a-day test is made here; dailyCheckin() itself looks just at the two running flags.
    if (!controlsEnabled())
        return;
    dailyCheckin();  // runs on its own; it checks that the page still exists after the wait
}

void CheckinScreen::startLuckyCheckin()
{
    if (!controlsEnabled())
        return;
    luckyCheckin();  // runs on its own; it checks that the page still exists after the wait
}

void CheckinScreen::selectUnit(const QString& unit)
{
    if (!controlsEnabled() || unit == _unit || (unit != QLatin1String("GB") && unit != QLatin1String("MB")))
        return;
    _previousUnit = _unit;
    _unit = unit;
    emit changed();
}

void CheckinScreen::back()
{
    // The first step back closes the wheel and drops its outcome, staying on the page; the next
    // one leaves the page.
    if (_wheelShown) {
        _wheelShown = false;
        _outcomeText.reset();
        emit changed();
        return;
    }
    NavigationService::instance().pop();
}

void CheckinScreen::wheelFinished()
{
    // A stop reported after back() has closed the wheel must not put an outcome on the ordinary
    // page.
    if (!_wheelShown || !_wheelTraffic)
        return;
    // The sign of the traffic decides success, and zero counts as a success.
    setOutcome(QStringLiteral("🎉 获得 ") + _wheelLabels.value(_realIndex) + QStringLiteral(" 流量"), *_wheelTraffic >= 0);
    emit changed();
}

QCoro::Task<> CheckinScreen::dailyCheckin()
{
    if (_dailyRunning || _luckyRunning)
        co_return;
    // The page can be destroyed during the wait. The guard then turns null, and the code after
    // co_await must not use any member.
    QPointer<CheckinScreen> self(this);
    _dailyRunning = true;
    setOutcome(std::nullopt, std::nullopt);
    emit changed();
    try {
        clog(QStringLiteral("调用 normalCheckin"));
        const std::optional<CheckinResult> result = co_await UserProvider::instance().normalCheckin();
        clog(QStringLiteral("normalCheckin 返回: success=%1, message=%2")
                 .arg(result ? flagText(result->success) : QStringLiteral("null"),
                      result ? result->message : QStringLiteral("null")));
        if (!self)
            co_return;
        _dailyRunning = false;
        setOutcome(result ? result->message : QStringLiteral("签到完成"), result ? result->success : false);
    } catch (const std::exception&) {
        if (!self)
            co_return;
        _dailyRunning = false;
        setOutcome(kNetworkProblem, false);
    }
    emit changed();
}

QCoro::Task<> CheckinScreen::luckyCheckin()
{
    if (_dailyRunning || _luckyRunning)
        co_return;
    const QString text = _amount.trimmed();
    if (text.isEmpty()) {
        setOutcome(QStringLiteral("请输入流量数值"), false);
        emit changed();
        co_return;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || !(value > 0)) {
        setOutcome(QStringLiteral("请输入有效的正数"), false);
        emit changed();
        co_return;
    }
    QPointer<CheckinScreen> self(this);
    const QString unit = _unit;
    _luckyRunning = true;
    setOutcome(std::nullopt, std::nullopt);
    emit changed();
    try {
        clog(QStringLiteral("调用 luckyCheckin: value=%1, unit=%2").arg(QString::number(value), unit));
        const std::optional<CheckinResult> result = co_await UserProvider::instance().luckyCheckin(unit, value);
        clog(QStringLiteral("luckyCheckin 返回: success=%1, traffic=%2, message=%3")
                 .arg(result ? flagText(result->success) : QStringLiteral("null"),
                      result && result->traffic ? QString::number(*result->traffic) : QStringLiteral("null"),
                      result ? result->message : QStringLiteral("null")));
        if (!self)
            co_return;
        // The wheel needs a traffic figure, so a success without one is shown as a plain message
        // too.
        if (!result || !result->success || !result->traffic) {
            clog(QStringLiteral("签到失败或已签到，显示消息: ") + (result ? result->message : QStringLiteral("null")));
            _luckyRunning = false;
            setOutcome(result && !result->message.isEmpty() ? result->message : QStringLiteral("运气签到失败"),
                       result ? result->success : false);
        } else {
            clog(QStringLiteral("签到成功，显示转盘"));
            // Also writes _realIndex, which wheelFinished() later uses to pick the real label. No
            // outcome is set here, so the text does not give the result away while the wheel
            // turns.
            _wheelLabels = buildWheelLabels(*result->traffic, value, unit, _random, _realIndex);
            _wheelShown = true;
            _luckyRunning = false;
            _wheelTraffic = result->traffic;
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        _luckyRunning = false;
        setOutcome(kNetworkProblem, false);
    }
    emit changed();
}

QStringList CheckinScreen::buildWheelLabels(qint64 traffic, double amount, const QString& unit,
                                            const RandomSource& random, int& realIndex)
{
    // The stake is brought to GB: 512 with unit MB becomes 0.5.
    const double stake = unit == QLatin1String("MB") ? amount / 1024 : amount;
    QList<double> values;
    for (int i = 0; i < 5; ++i) {
        const double d = random();
        const double u = random();
        // Maps u from [0, 1) to a factor in [-1, 1), so decoys are gains or losses up to the
        // stake; about one in five is capped at 1 GB. For a stake of 10 and u = 0.75 the factor is
        // 0.5: d = 0.5 gives 5 GB, d = 0.1 gives 0.5 GB.
        values << (2 * u - 1) * (d < 0.2 ? std::min(stake, 1.0) : stake);
    }
    // Gives 0 to 5, where 5 appends after the five decoys. The clamp keeps the insert in range if
    // a replaced source returns 1.0.
    realIndex = std::clamp(static_cast<int>(std::floor(random() * 6)), 0, 5);
    // Bytes to GB, so 536870912 becomes 0.5.
    values.insert(realIndex, static_cast<double>(traffic) / 1073741824.0);
    QStringList labels;
    for (const double value : values)
        labels << wheelLabel(value);
    return labels;
}

QString CheckinScreen::wheelLabel(double gb)
{
    // Zero takes the plus sign and reads "+0.00MB".
    const QString sign = gb >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    const double magnitude = std::abs(gb);
    if (magnitude >= 1)
        return sign + QString::number(magnitude, 'f', 2) + QStringLiteral("GB");
    return sign + QString::number(magnitude * 1024, 'f', 2) + QStringLiteral("MB");
}

}  // namespace app
