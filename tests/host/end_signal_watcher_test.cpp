#include "end_signal_watcher.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A GUI thread that never comes back to its event loop.
[[noreturn]] void busyForever()
{
    for (;;)
        std::this_thread::sleep_for(10ms);
}

}  // namespace

// Each case runs in a child process of its own (the watcher ends it), started anew rather than forked
// from this one with its threads.
TEST(EndSignalWatcherDeathTest, EndsTheProcessItselfWhenTheGuiThreadDoesNotAnswer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        EXPECT_EXIT(
            {
                std::atomic<bool> asked{false};
                host::EndSignalWatcher watcher({[&asked](int) { asked = true; },
                                                [&asked](int signal) {
                                                    std::fprintf(stderr, "cleaned up after signal %d, asked first: %s\n",
                                                                 signal, asked ? "yes" : "no");
                                                }},
                                               300ms);
                if (!watcher.isWatching())
                    std::_Exit(2);
                ::kill(::getpid(), number);
                busyForever();
            },
            ::testing::ExitedWithCode(128 + number),
            "cleaned up after signal " + std::to_string(number) + ", asked first: yes");
    }
}

TEST(EndSignalWatcherDeathTest, LeavesTheEndToTheGuiThreadWhenItAnswers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The GUI thread ends the process the ordinary way (the watcher goes with its scope): the watcher's
    // clean-up never runs, not even after its time has passed.
    EXPECT_EXIT(
        {
            std::atomic<bool> asked{false};
            {
                host::EndSignalWatcher watcher({[&asked](int) { asked = true; },
                                                [](int) { std::fprintf(stderr, "cleaned up by the watcher\n"); }},
                                               300ms);
                ::kill(::getpid(), SIGTERM);
                while (!asked)
                    std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(600ms);
            std::fprintf(stderr, "ended the ordinary way\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "ended the ordinary way");
}
