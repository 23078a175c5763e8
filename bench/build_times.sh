#!/usr/bin/env bash
# Times the build and the suite on a fresh clone of a commit: the program
# alone as `./setup run` builds it (preset app: configure, then build), the
# release preset (configure, build, a rebuild after touching
# numeric/engine.h) and the release suite's wall time, with the sum of its
# tests' own times beside it.
#
#   bench/build_times.sh [COMMIT] [JOBS] [TEST_JOBS]
#
# COMMIT defaults to HEAD, JOBS to 6 build jobs, TEST_JOBS to 8 (or JOBS
# when it is less). Run it under `taskset -c 0,1` (with JOBS 2) to see a
# 2-core machine. The clone is made in a temporary folder and removed.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$checkout" rev-parse "${1:-HEAD}")
jobs=${2:-6}
tests=${3:-$((jobs < 8 ? jobs : 8))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --no-checkout "$checkout" "$work/tree"
git -C "$work/tree" checkout -q --detach "$commit"
# The shared folder beside the checkout, as in a real working folder.
[[ -d $checkout/../shared ]] && ln -s "$checkout/../shared" "$work/shared"
cd "$work/tree"

# seconds COMMAND...: the command's wall time, its output kept in a log.
seconds() {
  local begin end
  begin=$(date +%s.%N)
  "$@" >>"$work/log" 2>&1 || {
    tail -n 20 "$work/log" >&2
    echo "build_times: failed: $*" >&2
    exit 1
  }
  end=$(date +%s.%N)
  awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.2f", e - b }'
}

app_configure=$(seconds cmake --preset app)
app_build=$(seconds cmake --build --preset app -j "$jobs" --target mirquand)
release_configure=$(seconds cmake --preset release)
release_build=$(seconds cmake --build --preset release -j "$jobs")
touch numeric/engine.h
touched=$(seconds cmake --build --preset release -j "$jobs")
begin=$(date +%s.%N)
ctest --preset release -j "$tests" >"$work/suite" 2>&1 || true
end=$(date +%s.%N)
suite=$(awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.2f", e - b }')
summary=$(grep -E 'tests passed|tests failed' "$work/suite" | tail -n 1)
own=$(awk '/Test +#[0-9]+:/ { for (i = 1; i <= NF; i++) if ($i == "sec") s += $(i - 1) } END { printf "%.1f", s }' "$work/suite")
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' build/release/CMakeCache.txt)

printf 'commit %s (%s), %s, %s build jobs, %s test jobs, CPUs %s\n' \
  "$(git log -1 --format=%h)" "$(git log -1 --format=%cs)" "$generator" "$jobs" "$tests" \
  "$(taskset -pc $$ | sed 's/.*: //')"
printf '  app (./setup run)   configure %6s s  build %6s s\n' "$app_configure" "$app_build"
printf '  release             configure %6s s  build %6s s  after touching numeric/engine.h %6s s\n' \
  "$release_configure" "$release_build" "$touched"
printf '  release suite       %6s s wall, tests own times add to %s s; %s\n' "$suite" "$own" "$summary"
