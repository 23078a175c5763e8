#!/usr/bin/env bash
# No writable variable of the project's is defined both in the program and
# in a device module: a module with a copy of its own would keep state that
# the program's signal handlers never see.
#   writable_state_test.sh NM PROGRAM MODULE...
set -euo pipefail
nm=$1 program=$2
shift 2

# The project's variables that a file defines in a writable section (data,
# zero-filled, thread-local), by their demangled names; constants, type
# descriptions and virtual tables are read-only (.data.rel.ro once relocated).
writable() {
  "$nm" -C --defined-only --format=sysv "$1" |
    awk -F'|' '$7 ~ /^ *\.(data|bss|tdata|tbss)(\.[^r].*)? *$/ { sub(/ +$/, "", $1); print $1 }' |
    grep -E '(^|[^[:alnum:]_])mirquand::' | sort -u || true
}

in_program=$(mktemp)
trap 'rm -f "$in_program"' EXIT
writable "$program" >"$in_program"
[[ -s $in_program ]] || { echo "no variables of the project's found in $program: is it stripped?"; exit 1; }
status=0
for module in "$@"; do
  both=$(comm -12 "$in_program" <(writable "$module"))
  if [[ -n $both ]]; then
    echo "defined both in $(basename "$program") and in $(basename "$module"):"
    sed 's/^/  /' <<<"$both"
    status=1
  fi
done
exit $status
