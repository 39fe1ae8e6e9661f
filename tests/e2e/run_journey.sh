#!/usr/bin/env bash
# One journey of the real client: starts demo-panel (the refusal and shop journeys give the demo account
# no plan; sspanel runs on its SSPanel Metron flavour, money on quorrel; support and money also start the
# fake card shop and chat server and give the client the demo's local configuration), then, in a virtual
# display and a private session bus, journey.py starts pendrix and drives it through the accessibility
# tree. On failure the screenshot and the client's log stay in the output folder.
# Usage: run_journey.sh <bin folder> <journey> <output folder>
set -euo pipefail
bin=$(realpath "$1")
journey=$2
out="$3/$journey"
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"

work=$(mktemp -d)
demo_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (a timeout), it still ends what it started and removes its folder.
trap 'exit 1' INT TERM

flavor=v2board
case "$journey" in
  sspanel) flavor=sspanel ;;
  money) flavor=quorrel ;;
esac
panel_args=(--flavor "$flavor")
if [ "$journey" = refusal ] || [ "$journey" = shop ]; then panel_args+=(--demo-without-plan); fi
# The client runs from a folder of its own: before it starts its core it kills the cores left over from
# its own folder, which must not be those of the tests and journeys that run beside this one.
mkdir -p "$work/bin/data"
cp "$bin/pendrix" "$bin/PendrixCore" "$work/bin/"
ln -s "$bin/data/app.so" "$work/bin/data/app.so"
ln -s "$bin/data/webengine.so" "$work/bin/data/webengine.so"
case "$journey" in
  support|money|sspanel)
    mkdir -p "$work/bin/data/assets/data"
    panel_args+=(--client-config "$work/bin/data/assets/data/c.dat") ;;
esac
fifo="$work/panel"
mkfifo "$fifo"
"$bin/demo-panel" "${panel_args[@]}" >"$fifo" 2>"$out/demo-panel.log" &
demo_pid=$!
{ read -r panel_url; read -r email; read -r password; } <"$fifo"

# Empty user folders: the client starts signed out with its own preference and secure stores.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PENDRIX_PANEL_URL="$panel_url" PENDRIX_PANEL_TYPE=$flavor
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

# A display of its own, so that journeys started at the same moment never share or race for one.
# shellcheck source=SCRIPTDIR/../../scripts/virtual-display.sh
. "$here/../../scripts/virtual-display.sh"
start_virtual_display "$work" "$out/xvfb.log"
xvfb_pid=$virtual_display_pid
if [ -z "$virtual_display" ]; then
  echo "journey $journey: the virtual display did not start (see $out/xvfb.log)" >&2
  exit 1
fi
export DISPLAY=$virtual_display

# The bus comes up inside the display, so that the accessibility services it starts can press keys.
dbus-run-session -- \
  /usr/bin/python3 -B "$here/journey.py" --client "$work/bin/pendrix" --journey "$journey" --out "$out" \
  --email "$email" --password "$password" --home "$HOME" \
  --panel "$panel_url" --config "$work/bin/data/assets/data/c.dat"
