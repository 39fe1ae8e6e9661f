#!/usr/bin/env bash
# Runs every test of a gtest program in a process of its own, one after another (the program's tests
# keep process-wide state), and fails when any of them fails.
set -u
program=$1
failed=()
suite=
while IFS= read -r line; do
  case "$line" in
    " "*) name=${line#  }; name=${name%%#*}; name=${name%% *}
          test=$suite$name
          echo "=== $test"
          "$program" --gtest_filter="$test" || failed+=("$test") ;;
    *) suite=${line%%#*}; suite=${suite%% *} ;;
  esac
done < <("$program" --gtest_list_tests)
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
