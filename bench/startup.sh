#!/usr/bin/env bash
# Start-up speed and idle memory of the client, each figure beside its target and beside a reference
# taken in the same run, so that it reads on any machine.
#
# First frame: from process start to the first frame of the first page (the client logs it), median of
# five runs, each with empty user folders and a virtual display of its own when there is no display.
# Beside it the same of startup_reference, a bare Qt Quick window with the client's style, fonts and
# renderer built with the bench programs, started the same way, its runs taken in turn with the
# client's. Targets: at most 1.5 times the reference's median, and at most 250 ms on a quiet machine.
#
# Idle memory, resident after 5 s at rest, each state with the mapped files that take the most of it:
# - the login page (median of the five runs above): at most 85 MB; beside it the reference window's;
# - signed in on the home page, subscription loaded and core running: at most 100 MB;
# - connected, after a visit to every tab: at most 120 MB.
# The last two drive the client through the accessibility tree against demo-panel and the fake core,
# as the journeys do (tests/e2e/run_journey.sh, the memory road); that road reads the login page too,
# which shows what the accessibility bridge itself adds.
#
# Every figure reads "none" when its step failed; every wait is bounded; every process started here is
# ended here.
# Usage: bench/startup.sh <build folder>
set -euo pipefail
build=$(realpath "${1:-build}")
client="$build/bin/pendrix"
reference="$build/bench/startup_reference"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../scripts/virtual-display.sh
. "$here/../scripts/virtual-display.sh"
runs=5
idle_seconds=5
frame_wait_tenths=150
road_seconds=300

work=$(mktemp -d)
program_pid=""
runner_pid=""
xvfb_pid=""
road_pid=""
cleanup() {
  # timeout hands the signal on to the whole journey (its process group).
  [ -n "$road_pid" ] && kill -TERM "$road_pid" 2>/dev/null || true
  for pid in $program_pid $runner_pid $xvfb_pid; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at the start: $(load)"

# Stops the program gently, then for good after 10 s.
stop_program() {
  local pid=$1 runner=$2
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
}

# run_once <program> <name>: sets frame and rss (or "none") and leaves the resident report in
# $work/<name>.report.
run_once() {
  local program=$1 name=$2 home="$work/home-$2" log="$work/$2.log" pidfile="$work/$2.pid"
  frame=none
  rss=none
  echo "resident none" >"$work/$name.report"
  if [ ! -x "$program" ]; then
    echo "$program is not built" >&2
    return
  fi
  mkdir -p "$home" "$home/runtime"
  chmod 700 "$home/runtime"
  local display=${DISPLAY:-}
  xvfb_pid=""
  if [ -z "$display" ]; then
    start_virtual_display "$work" "$work/xvfb-$name.log"
    xvfb_pid=$virtual_display_pid
    display=$virtual_display
    if [ -z "$display" ]; then
      kill "$xvfb_pid" 2>/dev/null || true
      echo "the virtual display did not start: $(head -c 500 "$work/xvfb-$name.log")" >&2
      xvfb_pid=""
      return
    fi
  fi
  # The shell writes its process number and becomes the program: the process start the program counts
  # from is the same for both programs.
  DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
    sh -c 'echo $$ > "$0"; exec "$1"' "$pidfile" "$program" >"$log" 2>&1 &
  runner_pid=$!
  local value=""
  for _ in $(seq 1 "$frame_wait_tenths"); do
    value=$(sed -n 's/.*首帧已显示: 进程启动后 \([0-9-]*\)ms.*/\1/p' "$log" | head -1)
    [ -n "$value" ] && break
    kill -0 "$runner_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$value" ] && frame=$value
  program_pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$value" ] && [ -n "$program_pid" ]; then
    sleep "$idle_seconds"
    python3 "$here/resident.py" "$program_pid" 8 >"$work/$name.report" 2>/dev/null || echo "resident none" >"$work/$name.report"
    rss=$(sed -n '1s/^resident \([0-9.]*\) MB.*/\1/p' "$work/$name.report")
    rss=${rss:-none}
  elif [ -z "$value" ]; then
    echo "$name: no first frame within $((frame_wait_tenths / 10)) s; its log ends: $(tail -c 400 "$log")" >&2
  fi
  stop_program "$program_pid" "$runner_pid"
  program_pid=""
  runner_pid=""
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}

median() { printf '%s\n' "$@" | awk '$1 != "none"' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "none" }'; }

# The report of the first run whose resident memory is the median.
median_report() {
  local prefix=$1 value=$2 n
  shift 2
  for n in $(seq 1 "$runs"); do
    if [ "${!n:-}" = "$value" ]; then
      sed 's/^/   /' "$work/$prefix$n.report"
      return
    fi
  done
  echo "   resident none"
}

client_frames=()
client_rsses=()
reference_frames=()
reference_rsses=()
for n in $(seq 1 "$runs"); do
  run_once "$client" "client$n"
  echo "run $n: client: first frame $frame ms, idle resident memory $rss MB"
  client_frames+=("$frame")
  client_rsses+=("$rss")
  run_once "$reference" "reference$n"
  echo "run $n: reference window: first frame $frame ms, idle resident memory $rss MB"
  reference_frames+=("$frame")
  reference_rsses+=("$rss")
done

client_frame=$(median "${client_frames[@]}")
reference_frame=$(median "${reference_frames[@]}")
client_rss=$(median "${client_rsses[@]}")
reference_rss=$(median "${reference_rsses[@]}")
ratio=none
if [ "$client_frame" != none ] && [ "$reference_frame" != none ] && [ "$reference_frame" -gt 0 ]; then
  ratio=$(awk -v c="$client_frame" -v r="$reference_frame" 'BEGIN { printf "%.2f", c / r }')
fi

echo "login page, client run of median resident memory:"
median_report client "$client_rss" "${client_rsses[@]}"
echo "reference window, run of median resident memory:"
median_report reference "$reference_rss" "${reference_rsses[@]}"

# The signed-in states, through the journeys' driver.
road_log="$work/memory-road.log"
road_status=0
timeout -k 10 "$road_seconds" bash "$here/../tests/e2e/run_journey.sh" "$build/bin" memory "$work/road" \
  >"$road_log" 2>&1 &
road_pid=$!
wait "$road_pid" || road_status=$?
road_pid=""
echo "signed-in states (driven through the accessibility tree, bridge on):"
grep -E '^(memory |core running|tabs visited)|^ +[0-9]+\.[0-9] MB  ' "$road_log" | sed 's/^/   /' || true
if [ "$road_status" -ne 0 ]; then
  echo "   the memory road failed (exit $road_status$([ "$road_status" -eq 124 ] && echo ", stopped after $road_seconds s")); it ends:"
  tail -n 12 "$road_log" | sed 's/^/   | /'
fi
road_figure() {
  local value
  value=$(sed -n "s/^@resident $1 \([0-9.]*\|none\)$/\1/p" "$road_log" | head -1)
  echo "${value:-none}"
}
road_login=$(road_figure login)
road_home=$(road_figure home)
road_tabs=$(road_figure tabs)

echo "load average at the end: $(load)"
echo "first frame: client median $client_frame ms, reference window median $reference_frame ms, ratio $ratio" \
  "(targets: ratio at most 1.5, and at most 250 ms on a quiet machine)"
echo "idle memory, login page: client median $client_rss MB (target 85 MB); reference window median $reference_rss MB"
echo "idle memory, signed in on the home page (subscription loaded, core running): $road_home MB (target 100 MB)"
echo "idle memory, connected after a visit to every tab: $road_tabs MB (target 120 MB)"
echo "   (the driven client on the login page: $road_login MB, the accessibility bridge included)"
