#!/usr/bin/env bash
# The web edition's figures (not a test): bytes of the edition with gzip -9,
# page load to the first picture on loopback in headless Chromium, and the
# walk and the pause in Chromium against the native software engine
# (walk_bench's BM_Walk/0 and BM_Pause/0), in one sitting, interleaved.
# Prints a Markdown table.
#   bench/web.sh [ROUNDS]      ROUNDS: default 5 (each runs 21 walks in the page)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
cmake --build --preset web --target web_walk_pause_bench >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target walk_bench >/dev/null

gz() { gzip -9c "build/web/$1" | wc -c; }
page=$(gz index.html) script=$(gz index.js) wasm=$(gz index.wasm) single=$(gz mirquand-single.html)

native_walk=() native_pause=() web=()
for ((round = 0; round < rounds; ++round)); do
  json=$(build/release/bench/walk_bench --benchmark_filter='BM_(Walk|Pause)/0' --benchmark_format=json 2>/dev/null)
  native_walk+=("$(jq -r '.benchmarks[] | select(.name == "BM_Walk/0") | .real_time' <<<"$json")")
  native_pause+=("$(jq -r '.benchmarks[] | select(.name == "BM_Pause/0") | .real_time' <<<"$json")")
  web+=("$(node bench/web_bench.js build/web 1)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { for line in "${web[@]}"; do jq -r ".$1" <<<"$line"; done; }
walk=$(median $(field walk)) pause=$(median $(field pause))
nwalk=$(median "${native_walk[@]}") npause=$(median "${native_pause[@]}")

echo "| figure | measured | goal |"
echo "|---|---|---|"
echo "| page + script + wasm, gzip -9 | $page + $script + $wasm = $((page + script + wasm)) bytes | at most 80 KB |"
echo "| the single file, gzip -9 | $single bytes | at most 100 KB |"
printf '| page load to the first picture (paced, as opened) | %.0f ms | under 0.5 s |\n' "$(median $(field firstPicture))"
printf '| page load to the finished picture (unpaced) | %.0f ms | |\n' "$(median $(field finishedPicture))"
printf '| the walk: Chromium / native software engine | %.2f ms / %.2f ms = %.2f× | within 2× |\n' "$walk" "$nwalk" "$(bc -l <<<"$walk / $nwalk")"
printf '| the pause: Chromium / native software engine | %.2f ms / %.2f ms = %.2f× | within 2× |\n' "$pause" "$npause" "$(bc -l <<<"$pause / $npause")"
echo
echo "Medians of $rounds rounds, interleaved; $(nproc) processors, $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(chromium --version 2>/dev/null | head -n 1)."
