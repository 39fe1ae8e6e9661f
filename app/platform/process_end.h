#pragma once

#include <functional>

namespace app {

// The orderly end of the process-wide objects that hold Qt resources: the network manager and its
// HTTP thread, servers, child processes. Each registers how it ends when it is made. Coroutines that
// still wait on one of them stay suspended: nothing resumes them once the event loop has returned.

// Adds a step to the end of the process (run once, the last added first).
void atProcessEnd(std::function<void()> step);

// Kills every child process that the process launcher started and that may still run, from any thread
// and touching no Qt object: for an end of the process that cannot wait for the GUI thread (a signal
// while the GUI thread does not answer). POSIX only; elsewhere it does nothing.
void killChildProcessesNow() noexcept;

// Runs the steps and delivers the deletions they left. Called once the event loop has returned and
// before the application object goes: by the module runner and by the test programs' main.
void endProcessWideObjects();

}  // namespace app
