#!/usr/bin/env bash
# Builds the release tree, then measures whole headless runs of mirquand on
# both engines against the reference program (a bare C loop of 10,000,000
# volatile float increments), interleaved, and prints the ratios with the
# walk and pause split as a Markdown table; then callgrind's instructions a
# grid point for the walk and a pass for the pause, per engine.
#
#   bench/compare.sh [ROUNDS] [--no-callgrind]      ROUNDS: default 100
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=100
callgrind=yes
for argument in "$@"; do
  case $argument in
    --no-callgrind) callgrind=no ;;
    '' | *[!0-9]*) echo "usage: bench/compare.sh [ROUNDS] [--no-callgrind]" >&2; exit 2 ;;
    *) rounds=$argument ;;
  esac
done

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target mirquand whole_run_bench reference_loop >/dev/null
bench=build/release/bench

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
echo "Machine: ${model:-unknown}, $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)."
echo
"$bench/whole_run_bench" --compare="$rounds"

[[ $callgrind == yes ]] || exit 0
if ! command -v valgrind >/dev/null; then
  echo "(valgrind is not installed: no instruction counts)"
  exit 0
fi
# WalkGrid and Pause run once inside whole_run_bench --once=ENGINE; callgrind
# counts only what runs inside the one function named.
collected() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "--toggle-collect=mirquand::$2*" \
    "$bench/whole_run_bench" --once="$1" 2>&1 | sed -n 's/.*Collected : *//p' || true
}
points=$((342 * 342))
passes=10000000
echo
echo "| instructions (callgrind) | x87 engine | software engine |"
echo "|---|---|---|"
walk=() pause=()
for engine in x87 software; do
  walk+=("$(collected "$engine" WalkGrid)")
  pause+=("$(collected "$engine" Pause)")
done
# An engine that the build lacks counts nothing and shows as a dash.
per() { awk -v n="$1" -v c="$2" -v f="$3" 'BEGIN { if (c == "") print "—"; else printf f "\n", c / n }'; }
echo "| the walk, a grid point (of $points) | $(per $points "${walk[0]}" %.1f) | $(per $points "${walk[1]}" %.1f) |"
echo "| the pause, a pass (of $passes) | $(per $passes "${pause[0]}" %.2f) | $(per $passes "${pause[1]}" %.2f) |"
