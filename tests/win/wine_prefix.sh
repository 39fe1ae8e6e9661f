#!/bin/sh
# Makes a fresh, headless Wine prefix for the Windows code test, or ends its Wine server.
#   wine_prefix.sh make <prefix> <wine64> <wineserver>
#   wine_prefix.sh end  <prefix> <wine64> <wineserver>
set -eu
action=$1 prefix=$2 wine=$3 server=$4
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$action" in
  make)
    "$server" -k 2>/dev/null || true
    rm -rf "$prefix"
    started=$(date +%s)
    "$wine" wineboot -i
    # Windows without an X display: Wine's null display driver.
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    "$server" -k 2>/dev/null || true
    echo "wine prefix ready in $(( $(date +%s) - started )) s"
    ;;
  end)
    "$server" -k 2>/dev/null || true
    ;;
esac
