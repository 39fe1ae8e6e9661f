/*
 * Carries a signal out of its handler through a pipe to a thread, which first asks for the end and
 * then forces it once the grace is over. The pipe is process-wide because a handler takes no
 * context, and its open read end also marks that a watcher exists. A second pipe, one per watcher,
 * lets the destructor wake the thread. Handlers go in last and come out first, and the pipes are
 * closed only after the join.
 */
#include "end_signal_watcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace host {

namespace {

int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    // write may change errno, and the interrupted code could be about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void setHandlers(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

void closePipe(int (&fds)[2])
{
    for (int& fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Waits until one of the two descriptors can be read or `timeoutMs` passed (-1: no end); gives which.
enum class Woken { signal, stop, timeout };
Woken waitFor(int signalFd, int stopFd, int timeoutMs)
{
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A poll error also counts as a timeout: the first wait in run then ends the thread, while the
    // grace loop tries again until its deadline.
    if (ready <= 0)
        return Woken::timeout;
    // Stop is checked first, so it wins when both pipes are readable.
    if (fds[1].revents != 0)
        return Woken::stop;
    return Woken::signal;
}

}  // namespace

EndSignalWatcher::EndSignalWatcher(Actions actions, std::chrono::milliseconds grace)
    : _actions(std::move(actions))
    , _grace(grace)
{
    if (signalPipe[0] >= 0)
        return;  // another watcher has them
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    if (::pipe2(_stop, O_CLOEXEC) != 0) {
        closePipe(signalPipe);
        return;
    }
    // The handler never blocks: a full pipe already says that a signal came.
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    _thread = std::thread([this] { run(); });
    setHandlers(onSignal);
}

EndSignalWatcher::~EndSignalWatcher()
{
    if (!_thread.joinable())
        return;
    setHandlers(SIG_DFL);
    const unsigned char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(_stop[1], &byte, 1);
    _thread.join();
    closePipe(_stop);
    closePipe(signalPipe);
}

void EndSignalWatcher::run()
{
    int number = 0;
    for (;;) {
        if (waitFor(signalPipe[0], _stop[0], -1) != Woken::signal)
            return;
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1 && byte != 0) {
            number = byte;
            break;
        }
    }
    if (_actions.askToEnd)
        _actions.askToEnd(number);
    // Later signals change nothing: the first one's time runs.
    const auto deadline = std::chrono::steady_clock::now() + _grace;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // The cast drops fractions, so one is added: with 1499.6 ms left it waits 1500 ms instead
        // of waking just short of the deadline.
        const Woken woken = waitFor(signalPipe[0], _stop[0], static_cast<int>(left.count()) + 1);
        if (woken == Woken::stop)
            return;  // the ordinary end came
        if (woken == Woken::signal) {
            unsigned char byte = 0;
            // Takes the byte out; left in the pipe, it would make each poll return at once and the
            // loop spin until the deadline.
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        }
    }
    if (_actions.endNow)
        _actions.endNow(number);
    ::_exit(128 + number);
}

}  // namespace host
