#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace host {

// Ends the process on SIGTERM, SIGINT and SIGHUP (what the session manager and logind send at log-off
// and shutdown, a Ctrl-C, the terminal going away) even while the GUI thread does not answer. The
// signal handler only writes to a pipe; a thread of its own reads it, asks the GUI thread for the
// ordinary end and gives it `grace`. When the process still runs then, the same thread does the
// clean-up that must not be left undone (`endNow`) and ends the process with 128 + the signal's
// number. Plain C++ and POSIX: no Qt object is touched from the watcher's thread but through the two
// actions, and those must be safe to call from it.
class EndSignalWatcher {
public:
    struct Actions {
        // Asks the GUI thread to end the process the ordinary way; must only post (never wait).
        std::function<void(int signalNumber)> askToEnd;
        // The clean-up when the ordinary end did not come in time; touches nothing of the GUI thread.
        std::function<void(int signalNumber)> endNow;
    };

    EndSignalWatcher(Actions actions, std::chrono::milliseconds grace);
    // Puts the default handlers back and stops the thread; an end already under way (`endNow`
    // running) ends the process before this returns.
    ~EndSignalWatcher();
    EndSignalWatcher(const EndSignalWatcher&) = delete;
    EndSignalWatcher& operator=(const EndSignalWatcher&) = delete;

    // Whether the handlers and the thread are in place (one watcher per process).
    bool isWatching() const { return _thread.joinable(); }

private:
    void run();

    Actions _actions;
    std::chrono::milliseconds _grace;
    int _stop[2] = {-1, -1};  // written by the destructor
    std::thread _thread;
};

}  // namespace host
