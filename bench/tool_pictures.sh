#!/usr/bin/env bash
# What the library's own command-line tool (Debian's chafa) takes of the
# processor for the pictures that the paced runs make, at the same settings
# (no dithering, no preprocessing, the same symbols, work 9 = work factor 1,
# attributes reused): each picture made 40 times from the program's own
# snapshot, one thread and the tool's default (every core), with the tool's
# start-up (the same run at 1 x 1 cells) taken off. The sixels are the
# program's own image for xterm at 100 x 40 cells of 6 x 13 pixels (588 x 450:
# the picture sampled to 588 x 438, two rows down), made by the tool at 1:1 on
# a pseudo-terminal that tells that cell size, so that both make the same
# picture (ImageMagick makes the image).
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

# The sixels: each run on a pseudo-terminal of 100 x 40 cells of 6 x 13
# pixels, whose output is read and dropped; the tool's own processor time
# (its rusage) a run, in milliseconds.
command -v convert >/dev/null || { echo "tool_pictures: convert is not installed (Debian package imagemagick)" >&2; exit 1; }
convert "$work/picture.png" -sample '588x438!' -background black -gravity north -splice 0x2 -extent 588x450 \
  "$work/image.png"
cat >"$work/tool_on_pty.py" <<'PYTHON'
import fcntl, os, pty, struct, sys, termios
runs, command = int(sys.argv[1]), sys.argv[2:]
used = 0.0
for _ in range(runs):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 40, 100, 600, 520))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(slave, 1)
        os.close(master)
        os.execvp(command[0], command)
    os.close(slave)
    while True:
        try:
            if not os.read(master, 65536): break
        except OSError:
            break
    _, _, usage = os.wait4(pid, 0)
    os.close(master)
    used += usage.ru_utime + usage.ru_stime
print('%.2f' % (1000 * used / runs))
PYTHON
pty_cpu() { python3 "$work/tool_on_pty.py" "$runs" chafa "$@"; }
sixel_start=$(pty_cpu "${sixels[@]}" --colors 16 --size 1x1 --threads 1 "$work/image.png")
one=$(pty_cpu "${sixels[@]}" --colors 16 --size 98x35 --threads 1 "$work/image.png")
all=$(pty_cpu "${sixels[@]}" --colors 16 --size 98x35 "$work/image.png")
awk -v n="sixels 588 x 450 (98 x 35 cells), 1:1" -v o="$one" -v a="$all" -v s="$sixel_start" \
  'BEGIN { printf "%-34s %6.2f ms a picture with one thread, %6.2f ms with every core\n", n, o - s, a - s }'
