# shellcheck shell=bash disable=SC2034
# Sourced, not run: a virtual display for the client. The display server picks a free display itself
# and names it once it accepts clients (-displayfd), so that displays started at the same moment
# never share or race for one (as `xvfb-run -a` does).
#
# start_virtual_display <work folder> <log file>
#   starts Xvfb in the background and sets virtual_display_pid to its process and virtual_display to
#   its name (":N"), or to nothing when the server did not start (its log says why).
start_virtual_display() {
  local work=$1 log=$2 fifo number=""
  fifo=$(mktemp -u "$work/display.XXXXXX")
  mkfifo "$fifo"
  # -noreset: by default the server starts over whenever its last client leaves. The accessibility
  # bus launcher is often that client: it publishes its address on the root window and disconnects,
  # and a client that connects while the server starts over is refused, and the address is lost.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>"$log" &
  virtual_display_pid=$!
  read -r number <"$fifo" || true
  rm -f "$fifo"
  virtual_display=""
  if [ -n "$number" ]; then
    virtual_display=":$number"
  fi
}
