#!/usr/bin/env bash
# Start-up speed and idle memory of the client: from process start to the first frame of the first page
# (the client logs it), and the resident memory after it has idled on that page. Five runs, each with
# empty user folders, each in a virtual display of its own when there is no display. Targets: 800 ms
# and 160 MB.
# Usage: bench/startup.sh <build folder>
set -euo pipefail
build=${1:-build}
client=$(realpath "$build/bin/pendrix")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../scripts/virtual-display.sh
. "$here/../scripts/virtual-display.sh"
runs=5
idle_seconds=5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_once() {
  local n=$1 home="$work/home$1" log="$work/log$1" pidfile="$work/pid$1"
  mkdir -p "$home"
  local launch=(sh -c 'echo $$ > "$0"; exec "$1"' "$pidfile" "$client")
  local display=${DISPLAY:-} xvfb_pid=""
  if [ -z "$display" ]; then
    start_virtual_display "$work" "$work/xvfb$n.log"
    xvfb_pid=$virtual_display_pid
    display=$virtual_display
    if [ -z "$display" ]; then
      kill "$xvfb_pid" 2>/dev/null || true
      echo "the virtual display did not start: $(head -c 500 "$work/xvfb$n.log")" >&2
      echo "none none"
      return
    fi
  fi
  DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" "${launch[@]}" >"$log" 2>&1 &
  local runner=$!
  local frame=""
  for _ in $(seq 1 150); do
    frame=$(sed -n 's/.*首帧已显示: 进程启动后 \([0-9-]*\)ms.*/\1/p' "$log" | head -1)
    [ -n "$frame" ] && break
    sleep 0.1
  done
  sleep "$idle_seconds"
  local pid rss=""
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; then
    rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
    kill "$pid" 2>/dev/null || true
  fi
  wait "$runner" 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  echo "${frame:-none} ${rss:-none}"
}

frames=()
rsses=()
for n in $(seq 1 "$runs"); do
  read -r frame rss < <(run_once "$n")
  echo "run $n: first frame ${frame} ms, idle resident memory ${rss} MB"
  frames+=("$frame")
  rsses+=("$rss")
done

median() { printf '%s\n' "$@" | grep -v none | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "none" }'; }
frame_median=$(median "${frames[@]}")
rss_median=$(median "${rsses[@]}")
echo "start-up: first frame median ${frame_median} ms (target 800 ms), idle resident memory median ${rss_median} MB (target 160 MB)"
