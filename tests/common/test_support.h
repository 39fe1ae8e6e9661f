#pragma once

#include "platform/standard_paths.h"

#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace app::test {

class TaskTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T>
struct AwaitState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <>
struct AwaitState<void> {
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

}  // namespace detail

// Runs the event loop until the task has finished, at most for `bound`. Gives the task's value or
// rethrows its exception; a task still running after the bound fails the test with TaskTimeout.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    QEventLoop loop;
    state->loop = &loop;
    detail::drive(std::move(task), state);  // runs on its own; the shared state outlives a late finish
    if (!state->done) {
        QTimer::singleShot(bound, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done) {
        ADD_FAILURE() << "task did not finish within " << bound.count() << " ms";
        throw TaskTimeout("task did not finish in time");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs the event loop until the predicate holds, at most for `bound`; gives whether it held.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound = std::chrono::seconds(10));

// Runs the event loop for a while (for things that must *not* happen).
void spinFor(std::chrono::milliseconds duration);

// A loopback port that nothing listens on (free a moment ago).
quint16 closedPort();
// A PNG picture of one colour, as a picture server would send it.
QByteArray pngOf(int width, int height, unsigned rgb);

// A free loopback port for a listener that starts later (outside the range of outgoing connections).
int freePort();
// A free loopback port p whose neighbour p + 1 is free too: the mixed port and the pre-proxy port.
int freePortPair();

// Temporary application-support, temporary, downloads and home folders for one test, installed as the
// process's standard folders (the core home is "<home>/.config/mihomo"). Restores the defaults when
// it goes away.
class TempFolders {
public:
    TempFolders();
    ~TempFolders();
    TempFolders(const TempFolders&) = delete;
    TempFolders& operator=(const TempFolders&) = delete;

    QString root() const { return dir.path(); }
    QString applicationSupport() const;
    QString temporary() const;
    QString downloads() const;
    QString home() const;
    QString coreHome() const;

private:
    QTemporaryDir dir;
};

// A test with its own folders and a fresh preference store.
class AppTest : public ::testing::Test {
protected:
    TempFolders folders;
};

// Where the built programs live (pendrix, the fake core, demo-panel).
QString binDir();
QString sourceDir();

}  // namespace app::test
