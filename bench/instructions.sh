#!/usr/bin/env bash
# Instructions per iteration of the subscription and configuration road, counted by callgrind, which
# gives the same figure on any machine and under any load. Each case runs twice under callgrind, with
# 1 and with 3 iterations (PENDRIX_BENCH_ITERATIONS, see fixed_iterations.h); half the difference is
# the cost of one warm iteration, without start-up, fixtures or the first, cold iteration.
#
# Usage: bench/instructions.sh BUILD_DIR (a build with -DPENDRIX_BUILD_BENCH=ON; scripts/bench gives
# build-bench). The callgrind files stay in BUILD_DIR/instructions/ for callgrind_annotate.
set -euo pipefail

build="${1:-build-bench}"
programs="$build/bench"
out="$build/instructions"

if ! command -v valgrind >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "instructions: installing valgrind"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends valgrind >/dev/null
fi

mkdir -p "$out"

# Total instructions of one run of a case with the given number of iterations.
count() {
  local program="$1" case="$2" iterations="$3"
  local file="$out/$case.$iterations.callgrind"
  PENDRIX_BENCH_ITERATIONS="$iterations" valgrind --tool=callgrind --callgrind-out-file="$file" \
    "$programs/$program" --benchmark_filter="^$case(/|\$)" >"$file.out" 2>"$file.log"
  if ! grep -q "^$case[/ ]" "$file.out" || grep -q "ERROR OCCURRED" "$file.out"; then
    echo "instructions: $case did not run, see $file.out" >&2
    return 1
  fi
  awk '/^totals:/ { print $2; found = 1 } END { if (!found) exit 1 }' "$file"
}

# One line per case: instructions per iteration beside the target (in millions).
status=0
measure() {
  local label="$1" program="$2" case="$3" target="$4"
  if [ ! -x "$programs/$program" ]; then
    echo "$label: $programs/$program is missing"
    status=1
    return
  fi
  local one three
  one=$(count "$program" "$case" 1)
  three=$(count "$program" "$case" 3)
  awk -v label="$label" -v name="$case" -v one="$one" -v three="$three" -v target="$target" 'BEGIN {
    per = (three - one) / 2 / 1e6
    verdict = per <= target ? "met" : "not met"
    printf "%s (%s): %.1f M instructions per iteration, target at most %.1f M: %s\n", label, name, per, target, verdict
  }'
}

# Targets in millions of instructions per iteration. The share links: at most 150 M for the 10,000
# links, whether from the panel's Base64 body or from the decoded list. The configuration: at most two
# thirds of the count before the road was reworked (396.8 M for the generation with its YAML text,
# 516.8 M with the post-processing and the write of config.yaml; the shipped rule template, 10,000 nodes).
measure "10,000 share links to nodes" subscription_parse_bench BM_ShareLinksToNodes10k 150
measure "10,000 share links to nodes, from the Base64 body" subscription_parse_bench BM_Base64ShareLinks10k 150
measure "configuration generation and YAML text, 10,000 nodes" clash_config_bench BM_GenerateConfig10k 264.5
measure "the same with post-processing and config.yaml written" clash_config_bench BM_GeneratePostProcessAndSave10k 344.5
exit $status
