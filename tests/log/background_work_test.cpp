// Work on a worker thread, awaited by a coroutine: the GUI thread's event loop keeps turning meanwhile,
// the result and any failure come back whole, and the work's log lines are written on the GUI thread,
// in order, before the coroutine goes on.
#include "common/test_support.h"
#include "log/background_work.h"
#include "log/log.h"
#include "log/log_hold.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace app::test {
namespace {

using namespace std::chrono_literals;

// Asks the GUI thread for one turn of its event loop and waits for it, within a generous bound so that
// a work wrongly run on the GUI thread fails instead of hanging.
bool waitForAGuiTurn()
{
    auto turned = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [turned] { turned->release(); }, Qt::QueuedConnection);
    return turned->tryAcquire(1, 30000);
}

TEST(BackgroundWork, WorkRunsOffTheGuiThreadWhileTheEventLoopTurns)
{
    QThread* const gui = QThread::currentThread();
    std::atomic<QThread*> ranOn = nullptr;
    const int answer = awaitTask(runInBackground([&] {
                                     ranOn = QThread::currentThread();
                                     return waitForAGuiTurn() ? 42 : -1;
                                 }),
                                 60s);
    EXPECT_EQ(answer, 42) << "the GUI thread's event loop did not turn while the work ran";
    EXPECT_NE(ranOn.load(), nullptr);
    EXPECT_NE(ranOn.load(), gui);
}

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(BackgroundWork, ResultsAreMovedAndFailuresKeepTheirType)
{
    // A result that cannot be copied comes back whole.
    std::unique_ptr<std::string> text =
        awaitTask(runInBackground([] { return std::make_unique<std::string>(1 << 20, 'x'); }));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), size_t(1) << 20);

    // The work's own exception reaches the awaiting coroutine as it was thrown.
    try {
        (void)awaitTask(runInBackground([]() -> int { throw Refusal("YAML 内容过多"); }));
        ADD_FAILURE() << "no failure";
    } catch (const Refusal& error) {
        EXPECT_STREQ(error.what(), "YAML 内容过多");
    }
}

TEST(BackgroundWork, TheWorksLinesAreWrittenOnTheGuiThreadBeforeItGoesOn)
{
    QThread* const gui = QThread::currentThread();
    QStringList lines;
    std::atomic<bool> offGuiLine = false;
    const LogFunction previous = setLogFunction([&](const std::optional<QString>& message, std::optional<int>) {
        if (QThread::currentThread() != gui)
            offGuiLine = true;
        lines << message.value_or(QStringLiteral("<none>"));
    });
    qsizetype linesAtResume = -1;
    const auto road = [&](bool fail) -> QCoro::Task<int> {
        appLog(QStringLiteral("before"));
        try {
            QCoro::Task<int> work = runInBackground([fail] {
                appLog(QStringLiteral("one"));
                appLog(std::nullopt);
                appLog(QStringLiteral("two a@example.com"));
                if (fail)
                    throw Refusal("refused");
                return 7;
            });
            const int value = co_await std::move(work);
            linesAtResume = lines.size();
            co_return value;
        } catch (const Refusal&) {
            linesAtResume = lines.size();
        }
        co_return -1;
    };
    EXPECT_EQ(awaitTask(road(false)), 7);
    EXPECT_EQ(linesAtResume, 4);
    EXPECT_EQ(awaitTask(road(true)), -1);
    EXPECT_EQ(linesAtResume, 8) << "the lines of a failed work are written too";
    setLogFunction(previous);
    EXPECT_FALSE(offGuiLine.load());
    // Written through appLog on the GUI thread: masked as every line is.
    EXPECT_EQ(lines, (QStringList{"before", "one", "<none>", "two a***@example.com", "before", "one", "<none>",
                                  "two a***@example.com"}));
}

// Collects the lines without printing them (these are long).
class QuietCapture
{
public:
    QuietCapture()
        : _previous(setLogFunction([this](const std::optional<QString>& message, std::optional<int>) {
            _lines << message.value_or(QString());
        }))
    {
    }
    ~QuietCapture() { setLogFunction(_previous); }
    const QStringList& lines() const { return _lines; }

private:
    QStringList _lines;
    LogFunction _previous;
};

TEST(BackgroundWork, HeldLinesAreCutAndBounded)
{
    QuietCapture logs;
    LogLines held;
    {
        LogHold hold(held);
        appLog(QString(20000, u'x'));
        // 4 Mi characters in all are kept; lines past that are counted.
        for (int i = 0; i < 300; ++i)
            appLog(QString(16000, u'y'));
        EXPECT_TRUE(logs.lines().isEmpty()) << "held, not written";
    }
    appLog(QStringLiteral("written at once"));
    ASSERT_EQ(logs.lines().size(), 1);
    held.write();
    const QStringList& lines = logs.lines();
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines[1], QString(16384, u'x') + QStringLiteral("...(已截断)"));
    EXPECT_EQ(lines[2], QString(16000, u'y'));
    const qsizetype kept = lines.size() - 3;
    EXPECT_EQ(kept, (4 * 1024 * 1024 - 16385) / 16000);
    EXPECT_EQ(lines.last(), QStringLiteral("[Log] 另有 %1 行日志过多，未写出").arg(300 - kept));
}

}  // namespace
}  // namespace app::test
