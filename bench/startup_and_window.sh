#!/usr/bin/env bash
# Measures, with uprobes (perf, as root), how long a run takes to reach main
# headless, and in a window on an X server of its own (Xvfb): the time to
# main, to the window, to the first picture in it, the pictures shown, and
# whole runs windowed against headless.
#
#   bench/startup_and_window.sh BUILD_FOLDER [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER [RUNS]}" && pwd)
runs=${2:-30}
program=$build/app/mirquand
module=$build/lib/mirquand/devices/mirquand_window.so
work=$(mktemp -d)
xvfb=
cleanup() {
  perf probe -q -d 'mq:*' >/dev/null 2>&1 || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

perf probe -q -d 'mq:*' >/dev/null 2>&1 || true
perf probe -q -x "$program" --add 'mq:main=main' >/dev/null
# The device's functions by their addresses in the module (it hides its
# symbols from the dynamic table).
address() { nm -C "$module" | awk -v name="mirquand::WindowDisplay::$1" '$3 == name || index($0, " " name "(") { print "0x" $1; exit }'; }
perf probe -q -x "$module" --add "mq:opening=$(address OpenWindow)" >/dev/null
perf probe -q -x "$module" --add "mq:opened=$(address OpenWindow)%return" >/dev/null
perf probe -q -x "$module" --add "mq:present=$(address Present)" >/dev/null
perf probe -q -x "$module" --add "mq:setmode=$(address SetMode)" >/dev/null

# One run under perf: the times of its events, in microseconds after the
# exec call, one "event time" per line.
trace() {
  perf record -q -o "$work/perf" -e syscalls:sys_enter_execve -e 'mq:*' -- \
    env -i PATH=/usr/bin:/bin "$@" "$program" </dev/null >/dev/null 2>&1 || true
  perf script -i "$work/perf" -F comm,time,event 2>/dev/null | awk '
    /sys_enter_execve/ && $1 == "env" { start = $2 + 0 }
    /mq:/ { sub(/:$/, "", $3); sub(/__return$/, "", $3); printf "%s %.0f\n", $3, ($2 - start) * 1e6 }'
}
median() { sort -n | awk '{ a[NR] = $1 } END { m = int((NR + 1) / 2); printf "%d (min %d, max %d)", a[m], a[1], a[NR] }'; }

for i in $(seq "$runs"); do trace MIRQUAND_DISPLAY=none | awk '$1 == "mq:main" { print $2 }'; done >"$work/headless"
echo "headless (MIRQUAND_DISPLAY=none): exec to main, us: $(median <"$work/headless")"

mkfifo "$work/fd"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/fd" 2>/dev/null &
xvfb=$!
display=:$(head -n1 <"$work/fd")
for i in $(seq "$runs"); do trace DISPLAY="$display" MIRQUAND_DISPLAY=window ${MQ_EXTRA:-} >"$work/run.$i"; done
for event in main opening opened present; do
  for i in $(seq "$runs"); do awk -v e="mq:$event" '$1 == e { print $2; exit }' "$work/run.$i"; done >"$work/$event"
  echo "window: exec to first $event, us: $(median <"$work/$event")"
done
# Pictures shown while the program drew (before the end's switch back), and
# the last, whole one that the switch shows.
for i in $(seq "$runs"); do
  awk '$1 == "mq:setmode" { n++; if (n == 2) exit } $1 == "mq:present" && n == 1 { p++ } END { print p + 0 }' "$work/run.$i"
done >"$work/pictures"
echo "window: pictures shown while drawing: $(median <"$work/pictures")"
for i in $(seq "$runs"); do
  awk '$1 == "mq:setmode" { n++; if (n == 1) first = $2; if (n == 2) { print $2 - first; exit } }' "$work/run.$i"
done >"$work/graphics"
echo "window: from the switch to the graphics mode to the switch back, us: $(median <"$work/graphics")"

# Whole runs, wall clock, without tracing.
whole() {
  for i in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    env -i PATH=/usr/bin:/bin "$@" "$program" </dev/null >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  done | median
}
echo "whole run headless, us: $(whole MIRQUAND_DISPLAY=none)"
echo "whole run in a window, us: $(whole DISPLAY="$display" MIRQUAND_DISPLAY=window)"

# Pictures a second while the picture keeps changing: the frame driver's busy
# case (tests built) in a window for five seconds, at the first size.
driver=$build/tests/frame/frame_driver
if [[ -x $driver ]]; then
  perf probe -q -x "$driver" --add 'mq:drivermain=main' >/dev/null
  perf record -q -o "$work/perf" -e 'mq:present' -e 'mq:drivermain' -- \
    timeout -s TERM 5 env -i PATH=/usr/bin:/bin DISPLAY="$display" MIRQUAND_DISPLAY=window "$driver" -d busy - \
    </dev/null >/dev/null 2>&1 || true
  perf script -i "$work/perf" -F time,event 2>/dev/null | awk '
    /mq:present/ { t = $1 + 0; if (!first) first = t; last = t; n++ }
    END { if (n > 1) printf "window, a picture that keeps changing: %d pictures in %.2f s, %.1f a second\n", n, last - first, (n - 1) / (last - first) }'
  /usr/bin/time -f "window, busy driver: %U s user + %S s system in %e s" timeout -s TERM 5 \
    env -i PATH=/usr/bin:/bin DISPLAY="$display" MIRQUAND_DISPLAY=window "$driver" -d busy - </dev/null >/dev/null 2>"$work/time" || true
  tail -n 1 "$work/time"
fi
