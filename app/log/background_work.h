#pragma once

#include "log/log_hold.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace app {

namespace background_work {

// Starts a function on a worker thread of Qt's global thread pool.
void start(std::function<void()> function);

// Tests only: called on the worker thread before each work runs (an empty function: nothing).
void setProbe(std::function<void()> probe);
void runProbe();

}  // namespace background_work

// Runs work on a worker thread and resumes the awaiting coroutine on its own thread with what the
// work returns (moved, never copied) or with the exception it threw. What the work gives appLog is kept
// and written when the coroutine resumes, before the result is handed back: the log belongs to the
// GUI thread.
//
// Await the task under a name (`auto reading = runInBackground(...); co_await std::move(reading);`):
// GCC 12 destroys the temporaries of a co_await expression twice, the work's captures among them.
//
// For work that can take longer than a frame on text from outside (reading a subscription or a
// template). The work must be a pure function of what it captures: no QObject, no process-wide
// service, nothing that the GUI thread touches meanwhile. The GUI thread keeps turning while it runs.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runInBackground(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "the work gives a result");
    struct Outcome
    {
        std::optional<Result> result;
        std::exception_ptr error;
        LogLines lines;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // The thread pool takes a copyable function: the work is shared with it.
    auto shared = std::make_shared<Work>(std::move(work));
    background_work::start([outcome, promise, shared] {
        {
            LogHold hold(outcome->lines);
            try {
                background_work::runProbe();
                outcome->result.emplace((*shared)());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        }
        promise->finish();
    });
    co_await done;
    outcome->lines.write();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->result);
}

}  // namespace app
