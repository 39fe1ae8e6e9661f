/*
 * Ends a running connection when the user's plan no longer allows it. start() runs one check at
 * once and repeats it on a timer; each run() asks check() for a verdict and awaits the callback
 * given at construction when that is a refusal.
 */
#include "proxy/plan_check.h"

#include "log/log.h"
#include "panel/auth_service.h"
#include "panel/token_service.h"

#include <exception>

namespace app {
namespace {

// The proxy engine's log lines.
void plog(const QString& message) { logLine(u"ProxyService", message); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

PlanCheck::PlanCheck(std::function<QCoro::Task<>()> endConnection)
    : _endConnection(std::move(endConnection))
{
}

// A missing login, missing user info and an exception give the same default result as an active
// plan, so only a loaded user without active service is refused.
QCoro::Task<PlanCheckResult> PlanCheck::check()
{
    try {
        if (!co_await isLoggedIn()) {
            plog(QStringLiteral("用户未登录，跳过订阅检查"));
            co_return PlanCheckResult{};
        }
        const std::optional<User> user = co_await AuthService::instance().getUserInfo(true);
        if (!user) {
            plog(QStringLiteral("无法获取用户信息，允许连接"));
            co_return PlanCheckResult{};
        }
        if (user->isServiceActive())
            co_return PlanCheckResult{};
        const QString message = user->statusMessage().value_or(QString());
        co_return PlanCheckResult{false, message.isEmpty() ? QStringLiteral("无法使用代理服务") : message};
    } catch (const std::exception& error) {
        plog(QStringLiteral("检查用户订阅失败: %1").arg(errorText(error)));
    }
    co_return PlanCheckResult{};
}

QCoro::Task<> PlanCheck::run()
{
    plog(QStringLiteral("执行订阅状态检查..."));
    const PlanCheckResult result = co_await check();
    if (result.allowed) {
        plog(QStringLiteral("订阅检查通过"));
        co_return;
    }
    plog(QStringLiteral("订阅检查不通过: %1").arg(result.message));
    co_await _endConnection();
}

void PlanCheck::start(std::chrono::milliseconds interval)
{
    if (_timer) {
        _timer->stop();
        // Deleted later and not here, since this may be reached from the timer's own timeout
        // signal.
        _timer.release()->deleteLater();
    }
    // A QCoro task starts at the call, so no co_await is needed.
    run();  // the first check runs on its own
    _timer = Clock::instance().createTimer();
    QObject::connect(_timer.get(), &ClockTimer::timeout, this, [this] { run(); });
    _timer->start(interval, false);
    plog(QStringLiteral("订阅状态定时检查已启动（间隔: 1小时）"));
}

void PlanCheck::stop()
{
    if (_timer) {
        _timer->stop();
        // release() also leaves the pointer null, so a second stop() does nothing and isActive()
        // gives false.
        _timer.release()->deleteLater();
        plog(QStringLiteral("订阅状态定时检查已停止"));
    }
}

bool PlanCheck::isActive() const { return _timer && _timer->isActive(); }

}  // namespace app
