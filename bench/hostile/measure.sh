#!/usr/bin/env bash
# Measures the real client against one hostile peer (see measure.py), from a fresh home, against
# demo-panel and the fake core. Fixed ports (the controller's 19090, the mixed port): run it inside a
# private network namespace:
#   unshare -n bash -c 'ip link set lo up && bench/hostile/measure.sh build/bin chat /tmp/out'
# Cases: chat (a chat server that floods message events after sign-in: ~900 KB each every 50 ms, or
# PENDRIX_FLOOD_EVENT_KB and PENDRIX_FLOOD_INTERVAL, e.g. 0.15 and 0 for small events as fast as the
# socket takes them), squatter (a program
# on 127.0.0.1:19090 that answers /version), endless (the same with an endless body), idle (3000 idle
# connections to the single-instance socket). Prints one JSON line of figures. The chat case floods for
# PENDRIX_FLOOD_SECONDS (120) in PENDRIX_FLOOD_SCRIPT (ascii or chinese), then starts the client again
# with the same home to see that the stored conversation is read back.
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
  rm -rf "$work"
}
trap cleanup EXIT

fifo="$work/panel"
mkfifo "$fifo"
"$bin/demo-panel" --flavor v2board >"$fifo" 2>"$out/demo-panel.log" &
pids+=($!)
{ read -r panel_url; read -r email; read -r password; } <"$fifo"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PENDRIX_PANEL_URL="$panel_url" PENDRIX_PANEL_TYPE=v2board
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

# The client runs from a folder of its own; its data folder is the build's, but for the chat case
# with a configuration whose customer service is the hostile chat server.
mkdir -p "$work/bin/data"
cp "$bin/pendrix" "$bin/PendrixCore" "$work/bin/"
for item in "$bin"/data/*; do ln -s "$item" "$work/bin/data/"; done
if [ "$case_name" = chat ]; then
  /usr/bin/python3 "$here/chat_flood_server.py" --script "${PENDRIX_FLOOD_SCRIPT:-ascii}" \
    --event-kb "${PENDRIX_FLOOD_EVENT_KB:-900}" --interval "${PENDRIX_FLOOD_INTERVAL:-0.05}" \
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

extra=()
if [ "$case_name" = chat ]; then
  extra=(--chat-url "$chat_url" --chat-log "$out/chat-server.log" --seconds "${PENDRIX_FLOOD_SECONDS:-120}")
fi
dbus-run-session -- /usr/bin/python3 "$here/measure.py" --client "$work/bin/pendrix" --case "$case_name" --out "$out" \
  --email "$email" --password "$password" --home "$HOME" --tmp "$TMPDIR" "${extra[@]}" | tee "$out/result.json"
if [ -f "$out/squatter.log" ]; then
  echo "squatter saw: $(grep -c '^REQUEST' "$out/squatter.log" || true) requests, $(grep -c 'auth=yes' "$out/squatter.log" || true) with a secret"
fi
