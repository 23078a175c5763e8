#!/usr/bin/env bash
# What the library's own command-line tool (Debian's chafa) takes of the
# processor for the pictures that the paced runs make, at the same settings
# (no dithering, no preprocessing, the same symbols, work 9 = work factor 1,
# attributes reused): each picture made 40 times from the program's own
# snapshot, one thread and the tool's default (every core), with the tool's
# start-up (the same run at 1 x 1 cells) taken off.
#
#   bench/tool_pictures.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
command -v chafa >/dev/null || { echo "tool_pictures: chafa is not installed (Debian package chafa)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MIRQUAND_DISPLAY=none MIRQUAND_SNAPSHOT=$work/picture.png "$build/app/mirquand" >/dev/null
runs=40

# cpu ARGUMENTS...: milliseconds of processor time for one run of the tool.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/time" sh -c 'i=0; while [ $i -lt '"$runs"' ]; do chafa "$@" "'"$work"'/picture.png" >/dev/null; i=$((i + 1)); done' sh "$@"
  awk -v n="$runs" '{ printf "%.2f", 1000 * ($1 + $2) / n }' "$work/time"
}
symbols=(--format symbols --symbols space+solid+quad+half+block --dither none --preprocess off --work 9 --optimize 1 --stretch)
sixels=(--format sixels --dither none --preprocess off --work 9 --optimize 1 --stretch)
start=$(cpu "${symbols[@]}" --size 1x1 --threads 1)
echo "tool start-up: $start ms a run (taken off below)"
row() {
  local name=$1
  shift
  local one all
  one=$(cpu "$@" --threads 1)
  all=$(cpu "$@")
  awk -v n="$name" -v o="$one" -v a="$all" -v s="$start" \
    'BEGIN { printf "%-34s %6.2f ms a picture with one thread, %6.2f ms with every core\n", n, o - s, a - s }'
}
row "symbols 77 x 29, 256 colours" "${symbols[@]}" --colors 256 --size 77x29
row "symbols 77 x 29, truecolor" "${symbols[@]}" --colors full --size 77x29
row "symbols 157 x 59, 256 colours" "${symbols[@]}" --colors 256 --size 157x59
row "symbols 157 x 59, truecolor" "${symbols[@]}" --colors full --size 157x59
# 98 x 34 cells of 6 x 13 pixels: 588 x 442, as xterm's picture at 100 x 40.
row "sixels 588 x 442 (98 x 34 cells)" "${sixels[@]}" --colors 16 --font-ratio 6/13 --size 98x34
