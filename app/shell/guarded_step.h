#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace app {

// The text of a caught exception, for the log.
inline QString caughtErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// Awaits one step in a guard of its own: a failure goes to `log` with `failureText` in front and never
// reaches the caller. Gives whether the step succeeded.
template <typename Step>
QCoro::Task<bool> guardedStep(void (*log)(const QString&), QString failureText, Step step)
{
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(failureText + caughtErrorText(failure));
    co_return !failure;
}

// Starts a step without waiting for it: it runs to its end on its own, a failure is only logged (as
// above), and `onDone` runs after a success.
template <typename Step>
void startGuardedStep(void (*log)(const QString&), QString failureText, Step step, std::function<void()> onDone = {})
{
    [](void (*log)(const QString&), QString failureText, Step step, std::function<void()> onDone) -> QCoro::Task<> {
        if (co_await guardedStep(log, std::move(failureText), std::move(step)) && onDone)
            onDone();
    }(log, std::move(failureText), std::move(step), std::move(onDone));
}

}  // namespace app
