#!/usr/bin/env bash
# Measures paced runs (MIRQUAND_PACE) with uprobes (perf, as root): in tmux
# (symbols), in xterm with sixels and in a window, each on a server of its
# own (a private tmux socket, Xvfb): how long the walk took against the
# pace, the pictures sent while it went on and how many a second, and the
# share of one CPU that the whole run took, with the same run unpaced
# beside it, and the CPU a picture; bench/tool_pictures.sh gives the
# library's own tool's time for the same pictures. Each SCREEN (WIDTHxHEIGHT)
# given adds the window at its first size on a screen of that size, an X
# server of its own (2200x1650 gives a 1920 x 1440 window, 2900x2200
# 2560 x 1920, 4300x3250 3840 x 2880).
#
#   bench/paced_runs.sh BUILD_FOLDER [PACE [SCREEN...]]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER [PACE [SCREEN...]]}" && pwd)
pace=${2:-10}
screens=("${@:3}")
program=$build/app/mirquand
devices=$build/lib/mirquand/devices
work=$(mktemp -d)
servers=()
cleanup() {
  perf probe -q -d 'mqpace:*' >/dev/null 2>&1 || true
  if [[ -S $work/tmux ]]; then tmux -S "$work/tmux" kill-server 2>/dev/null || true; fi
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
# The window remembers its size between runs: each run here starts with none
# remembered, at its first size.
export XDG_STATE_HOME=$work/state

# The devices hide their symbols from the dynamic table: probes by address.
address() { nm -C "$1" | awk -v name="$2" 'index($0, " " name "(") && $2 ~ /^[tT]$/ { print "0x" $1; exit }'; }
perf probe -q -d 'mqpace:*' >/dev/null 2>&1 || true
perf probe -q -x "$program" --add "mqpace:walk=$(address "$program" mirquand::MarkWalkStarted)" >/dev/null
perf probe -q -x "$program" --add "mqpace:walked=$(address "$program" mirquand::MarkWalkEnded)%return" >/dev/null
perf probe -q -x "$devices/mirquand_terminal.so" \
  --add "mqpace:sent=$(address "$devices/mirquand_terminal.so" mirquand::TerminalDisplay::SendPicture)" >/dev/null
perf probe -q -x "$devices/mirquand_window.so" \
  --add "mqpace:shown=$(address "$devices/mirquand_window.so" mirquand::WindowDisplay::Present)" >/dev/null

# run NAME SETTINGS...: the program with the settings, through `launch`,
# which starts "$@" where the program is to be seen and returns once it has
# ended; first under perf, then timed, then timed unpaced.
run() {
  local name=$1
  shift
  [[ $name =~ ${PACED_RUNS:-.} ]] || return 0  # PACED_RUNS: a pattern of the runs' names to make
  rm -rf "$XDG_STATE_HOME"
  launch perf record -q -o "$work/$name.perf" -e 'mqpace:*' -- env "$@" MIRQUAND_PACE="$pace" "$program"
  rm -rf "$XDG_STATE_HOME"
  launch /usr/bin/time -o "$work/$name.time" -f '%e %U %S' env "$@" MIRQUAND_PACE="$pace" "$program"
  rm -rf "$XDG_STATE_HOME"
  launch /usr/bin/time -o "$work/$name.unpaced" -f '%e %U %S' env "$@" "$program"
  pictures=$(perf script -i "$work/$name.perf" -F time,event 2>/dev/null | grep -c 'mqpace:\(sent\|shown\)' || true)
  perf script -i "$work/$name.perf" -F time,event 2>/dev/null | awk -v name="$name" -v pace="$pace" '
    { sub(/:$/, "", $1); t = $1 + 0 }
    /mqpace:walk:/ { start = t }
    /mqpace:walked/ { end = t }
    /mqpace:(sent|shown)/ { if (start && !end) during++; all++ }
    END {
      walk = end - start
      printf "%s: the walk took %.4f s for a pace of %s s (%+.2f %%); %d pictures during it, %.1f a second; %d in all\n",
             name, walk, pace, 100 * (walk - pace) / pace, during, during / walk, all
    }'
  read -r wall user system <"$work/$name.time"
  read -r wall0 user0 system0 <"$work/$name.unpaced"
  awk -v n="$name" -v w="$wall" -v u="$user" -v s="$system" -v w0="$wall0" -v u0="$user0" -v s0="$system0" \
    -v p="$pictures" 'BEGIN {
    printf "%s: %.2f s of CPU (%.2f user, %.2f system) in %.2f s: %.0f %% of one CPU; unpaced %.2f s of CPU in %.2f s\n",
           n, u + s, u, s, w, 100 * (u + s) / w, u0 + s0, w0
    # The run beyond the unpaced one (the walk and the pause) is the pictures.
    if (p > 0) printf "%s: %.1f ms of CPU a picture (%d pictures, the unpaced run taken off)\n", n, 1000 * (u + s - u0 - s0) / p, p }'
}

# tmux: panes of 100 x 30 and 200 x 60, TERM as tmux gives it, with 256
# colours and with truecolor (COLORTERM).
launch() {
  rm -f "$work/ended"
  printf '%q ' "$@" >"$work/command"
  tmux -S "$work/tmux" -f /dev/null new-session -d -s paced -x "$columns" -y "$rows" \
    "TERM=tmux-256color sh -c \"\$(cat $work/command)\"; touch $work/ended"
  while [[ ! -e $work/ended ]]; do sleep 0.2; done
}
for size in 100x30 200x60; do
  columns=${size%x*} rows=${size#*x}
  run "tmux-$size-256" TERM=tmux-256color COLORTERM=
  run "tmux-$size-truecolor" TERM=tmux-256color COLORTERM=truecolor
done

# An X server of its own for xterm and the window.
mkfifo "$work/fd"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/fd" 2>/dev/null &
servers+=($!)
display=:$(head -n1 <"$work/fd")

# xterm as a VT340 with sixels, 100 x 40 cells of the fixed font.
launch() {
  rm -f "$work/ended"
  printf '%q ' "$@" >"$work/command"
  DISPLAY=$display xterm -ti vt340 -fn fixed -geometry 100x40+0+0 -e sh -c "sh -c \"\$(cat $work/command)\"; touch $work/ended" &
  local xterm=$!
  while [[ ! -e $work/ended ]]; do sleep 0.2; done
  wait "$xterm"
}
run xterm TERM=xterm-256color

# The window at its first size on that screen.
launch() { "$@" </dev/null >/dev/null 2>&1; }
run window DISPLAY="$display" MIRQUAND_DISPLAY=window

# The window at its first size on each further screen.
for screen in "${screens[@]}"; do
  rm -f "$work/fd"
  mkfifo "$work/fd"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/fd" 2>/dev/null &
  servers+=($!)
  display=:$(head -n1 <"$work/fd")
  run "window on $screen" DISPLAY="$display" MIRQUAND_DISPLAY=window
done
