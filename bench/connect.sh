#!/usr/bin/env bash
# Tap connect to core running: the real client against demo-panel and the fake core, driven through the
# accessibility tree (as the journey test does). Signs in, waits until the home page has loaded the
# subscription into the core, then five times taps "连接" and takes the time until the client logs the
# connection as up, naming the longest waits between its log lines. Target: 1.5 s.
# Usage: bench/connect.sh <build folder>
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$here/../tests/e2e/run_journey.sh" "$build/bin" bench "$out"
