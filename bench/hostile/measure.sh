#!/usr/bin/env bash
# Measures the real client against one hostile peer (see measure.py), from a fresh home, against
# demo-panel and the fake core. Fixed ports (the controller's 19090, the mixed port): run it inside a
# private network namespace, one case at a time:
#   unshare -n bash -c 'ip link set lo up && bench/hostile/measure.sh build/bin CASE /tmp/out'
# Prints one JSON line of figures (also in /tmp/out/CASE/result.json, beside the client's log):
#   peak_rss_mb        the client's peak resident memory
#   longest_freeze_s   the longest time the GUI thread did not answer (pings to the single-instance
#                      socket every 200 ms), with every wait over half a second
#   sigterm_s, ended   how long SIGTERM took to end the client, and how it ended: "ordinary" (the GUI
#                      thread's own end, exit 0), "watcher" (the signal watcher, while the GUI thread did
#                      not answer), "killed" (still running 10 s after SIGTERM)
#   system_proxy_back  the user's own system proxy (set before the start) is back after the end
#   processes_left     processes of the run's home still running a second after the end (the core)
#   connected          the client was connected (the core running, the system proxy on) before the
#                      hostile input arrived or while the window still answered
# A run ends after PENDRIX_CASE_SECONDS (40; the chat cases PENDRIX_FLOOD_SECONDS, 120) after the connect,
# or early when the resident memory passes PENDRIX_RSS_LIMIT_MB (1536); SIGTERM then ends the client
# and a kill follows after 10 s. The whole run is killed after PENDRIX_RUN_LIMIT seconds (600).
#
# Cases:
#   notice-pictures         a pop-up notice with 40 <img> at distinct addresses of the panel, each a
#                           49 KB PNG of 4096x4090 pixels (64 MB decoded)
#   notice-markdown         a pop-up notice of Markdown "*a" x 32,000; notice-markdown-strong "**a" x
#                           21,000; notice-markdown-list "- a\n" x 16,000
#   notice-blocks           a pop-up notice of "a\n\n" x 21,333; notice-blocks-p "<p>x" x 16,000;
#                           notice-blocks-tables 31 nested tables holding 12,700 cells;
#                           notice-blocks-lists 31 nested <ol> with 12,000 <li>
#                           (every notice arrives PENDRIX_NOTICE_DELAY (15) seconds after the sign-in, so
#                           that the client is connected by then)
#   yaml-alias              a Clash YAML subscription: one anchor on a 1 MB scalar and one entry that
#                           refers to it 3,000 times (read at sign-in)
#   vmess-name              a Base64 subscription with a vmess link whose name ("ps") is 7 MB
#   chat                    a chat server that floods ~900 KB message events every 50 ms after sign-in,
#                           in PENDRIX_FLOOD_SCRIPT (ascii or chinese); the client is then started again
#                           with the same home to see that the stored conversation is read back
#   chat-small              the chat server sending small (~150 bytes) message events as fast as the
#                           socket takes them (PENDRIX_FLOOD_EVENT_KB and PENDRIX_FLOOD_INTERVAL set
#                           other sizes and pauses for either chat case)
#   squatter                a program on 127.0.0.1:19090 that answers /version; endless: the same with
#                           an endless body
#   idle                    3000 idle connections to the single-instance socket
# Every case in turn (each in its own namespace):
#   for c in notice-pictures notice-markdown notice-markdown-strong notice-markdown-list notice-blocks \
#       notice-blocks-p notice-blocks-tables notice-blocks-lists yaml-alias vmess-name chat-small chat; do
#     unshare -n bash -c "ip link set lo up && bench/hostile/measure.sh build/bin $c /tmp/out"
#   done
set -euo pipefail
bin=$(realpath "$1")
case_name=$2
out="$3/$case_name"
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # What the run started with its home and may have left (a client or a core after the safety kill).
  for environ in /proc/[0-9]*/environ; do
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qx "HOME=$work/home"; then
      pid=${environ#/proc/}; kill -9 "${pid%/environ}" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

panel_flags=()
case "$case_name" in
  notice-pictures) panel_flags=(--hostile-notice pictures) ;;
  notice-markdown) panel_flags=(--hostile-notice markdown-emphasis) ;;
  notice-markdown-strong) panel_flags=(--hostile-notice markdown-strong) ;;
  notice-markdown-list) panel_flags=(--hostile-notice markdown-list) ;;
  notice-blocks) panel_flags=(--hostile-notice blocks-paragraphs) ;;
  notice-blocks-p) panel_flags=(--hostile-notice blocks-p) ;;
  notice-blocks-tables) panel_flags=(--hostile-notice blocks-tables) ;;
  notice-blocks-lists) panel_flags=(--hostile-notice blocks-lists) ;;
  yaml-alias | vmess-name) panel_flags=(--hostile-subscription "$case_name") ;;
  chat | chat-small | squatter | endless | idle) ;;
  *) echo "unknown case: $case_name" >&2; exit 2 ;;
esac
case "$case_name" in
  notice-*) panel_flags+=(--notice-delay "${PENDRIX_NOTICE_DELAY:-15}") ;;
esac

fifo="$work/panel"
mkfifo "$fifo"
"$bin/demo-panel" --flavor v2board "${panel_flags[@]}" >"$fifo" 2>"$out/demo-panel.log" &
pids+=($!)
{ read -r panel_url; read -r email; read -r password; } <"$fifo"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PENDRIX_PANEL_URL="$panel_url" PENDRIX_PANEL_TYPE=v2board
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

# The client runs from a folder of its own; its data folder is the build's, but for the chat cases
# with a configuration whose customer service is the hostile chat server.
mkdir -p "$work/bin/data"
cp "$bin/pendrix" "$bin/PendrixCore" "$work/bin/"
for item in "$bin"/data/*; do ln -s "$item" "$work/bin/data/"; done
if [ "$case_name" = chat ] || [ "$case_name" = chat-small ]; then
  if [ "$case_name" = chat-small ]; then
    event_kb=${PENDRIX_FLOOD_EVENT_KB:-0.15} interval=${PENDRIX_FLOOD_INTERVAL:-0}
  else
    event_kb=${PENDRIX_FLOOD_EVENT_KB:-900} interval=${PENDRIX_FLOOD_INTERVAL:-0.05}
  fi
  /usr/bin/python3 "$here/chat_flood_server.py" --script "${PENDRIX_FLOOD_SCRIPT:-ascii}" \
    --event-kb "$event_kb" --interval "$interval" \
    >"$work/chat-url" 2>"$out/chat-server.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/chat-url" ] && break; sleep 0.1; done
  chat_url=$(head -1 "$work/chat-url")
  # A file below the data folder takes the place of the built-in asset of the same path.
  mkdir -p "$work/bin/data/assets/data"
  printf '{"customerService": {"crisp": {}, "chatwoot": {"baseUrl": "%s", "inboxIdentifier": "inbox-1"}}}\n' \
    "$chat_url" >"$work/bin/data/assets/data/c.dat"
fi
if [ "$case_name" = squatter ] || [ "$case_name" = endless ]; then
  flags=()
  [ "$case_name" = endless ] && flags=(--endless)
  /usr/bin/python3 "$here/controller_squatter.py" "${flags[@]}" >"$out/squatter.log" 2>&1 &
  pids+=($!)
  sleep 0.5
fi

. "$here/../../scripts/virtual-display.sh"
start_virtual_display "$work" "$out/xvfb.log"
pids+=("$virtual_display_pid")
export DISPLAY=$virtual_display

extra=(--seconds "${PENDRIX_CASE_SECONDS:-40}")
case "$case_name" in
  chat | chat-small)
    extra=(--chat-url "$chat_url" --chat-log "$out/chat-server.log" --seconds "${PENDRIX_FLOOD_SECONDS:-120}") ;;
  squatter | endless | idle) extra=(--seconds "${PENDRIX_CASE_SECONDS:-20}") ;;
esac
# The safety kill: the whole measurement, whatever hangs.
timeout --kill-after=10 "${PENDRIX_RUN_LIMIT:-600}" \
  dbus-run-session -- /usr/bin/python3 "$here/measure.py" --client "$work/bin/pendrix" --case "$case_name" --out "$out" \
  --email "$email" --password "$password" --home "$HOME" --data-home "$XDG_DATA_HOME" --tmp "$TMPDIR" \
  --rss-limit-mb "${PENDRIX_RSS_LIMIT_MB:-1536}" "${extra[@]}" | tee "$out/result.json"
if [ -f "$out/squatter.log" ]; then
  echo "squatter saw: $(grep -c '^REQUEST' "$out/squatter.log" || true) requests, $(grep -c 'auth=yes' "$out/squatter.log" || true) with a secret"
fi
