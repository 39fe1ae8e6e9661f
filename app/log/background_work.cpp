/*
 * Passes functions to Qt's global thread pool and holds one process-wide probe, empty until set.
 */
#include "log/background_work.h"

#include <QThreadPool>

namespace app::background_work {
namespace {

std::function<void()>& probe()
{
    static std::function<void()> function;
    return function;
}

}  // namespace

void start(std::function<void()> function)
{
    QThreadPool::globalInstance()->start(std::move(function));
}

void setProbe(std::function<void()> function)
{
    probe() = std::move(function);
}

void runProbe()
{
    // An exception from the probe reaches the caller; runInBackground hands it on like the work's
    // own.
    if (const std::function<void()>& function = probe())
        function();
}

}  // namespace app::background_work
