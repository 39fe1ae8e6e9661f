#pragma once

namespace app {

// What the module does when the desktop session ends (or the process is told to end): the system
// proxy is switched off while it points at one of this program's ports (the user's own values kept at
// connect come back), so that no setting is left pointing at a port that nobody serves; a proxy that
// the user set since stays. Runs to its end before it returns.
void clearSystemProxyAtSessionEnd();

// The end of the process when the GUI thread does not answer (the host's signal watcher gave the
// ordinary end its time): every child process (the core among them) is killed and the system proxy is
// switched off as clearSystemProxyAtSessionEnd does, from the calling thread and with what the GUI
// thread prepared, touching none of its objects. Writes nothing to the log, which belongs to the GUI
// thread.
void endWithoutGuiThread() noexcept;

}  // namespace app
