#!/usr/bin/env bash
# Builds the Debian package in a build folder and checks it: lintian, the
# manual page lints, the unpacked program run headless against the build
# tree's own program, and (as root) install, use and removal with dpkg.
#
#   packaging/check-package.sh BUILD_FOLDER
#
# One line per check; the first failure ends the script with status 1.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
[[ -f $1/CMakeCache.txt ]] || { echo "$0: $1 is not a configured build folder" >&2; exit 2; }
build=$(cd "$1" && pwd)
built_program=$build/app/mirquand
expected_title=$'Mirquand Vel\r\n'

work=$(mktemp -d)
installed_by_us=0
cleanup() {
  if ((installed_by_us)) && dpkg-query -W -f='${Status}' mirquand 2>/dev/null | grep -q 'installed'; then
    echo "note: removing the package this check installed"
    dpkg -r mirquand >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "ok: $*"; }
fail() {
  echo "FAIL: $1" >&2
  if [[ -n ${2-} && -s $2 ]]; then sed -n '1,40s/^/  | /p' "$2" >&2; fi
  exit 1
}
# check DESCRIPTION COMMAND...: the command must succeed; its output is shown on failure.
check() {
  local what=$1 log=$work/log
  shift
  if "$@" >"$log" 2>&1; then pass "$what"; else fail "$what" "$log"; fi
}
# quiet_check DESCRIPTION COMMAND...: as check, and the command must print nothing either.
quiet_check() {
  local what=$1 log=$work/log
  shift
  if "$@" >"$log" 2>&1 && [[ ! -s $log ]]; then pass "$what"; else fail "$what" "$log"; fi
}

# Runs a program as the headless check does: no terminal, no display, a clean
# environment, and a snapshot of the finished screen. Results go to DIR.
run_headless() {
  local program=$1 dir=$2
  mkdir -p "$dir"
  local status=0
  env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 \
    MIRQUAND_DISPLAY=none MIRQUAND_SNAPSHOT="$dir/snapshot.png" \
    timeout 600 setsid -w "$program" </dev/null >"$dir/stdout" 2>"$dir/stderr" || status=$?
  echo "$status" >"$dir/status"
}

# The checks of one headless run in DIR, the snapshot compared with REFERENCE.
check_run() {
  local label=$1 dir=$2 reference=${3-}
  local status
  status=$(<"$dir/status")
  [[ $status == 0 ]] || fail "$label: exit status 0 (got $status)" "$dir/stderr"
  pass "$label: exit status 0"
  cmp -s "$dir/stdout" <(printf '%s' "$expected_title") ||
    fail "$label: standard output is \"Mirquand Vel\" CR LF (got: $(head -c 80 "$dir/stdout" | cat -v | tr '\n' '|'))"
  pass "$label: standard output is \"Mirquand Vel\" CR LF"
  [[ ! -s $dir/stderr ]] || fail "$label: nothing on standard error" "$dir/stderr"
  pass "$label: nothing on standard error"
  [[ -s $dir/snapshot.png ]] || fail "$label: snapshot written"
  local kind
  kind=$(file -b "$dir/snapshot.png")
  [[ $kind == "PNG image data, 320 x 200, "*colormap* ]] || fail "$label: snapshot is a 320 x 200 indexed PNG (got: $kind)"
  pass "$label: snapshot is a 320 x 200 indexed PNG"
  if [[ -n $reference ]]; then
    cmp -s "$dir/snapshot.png" "$reference" || fail "$label: snapshot equals the build tree's, byte for byte"
    pass "$label: snapshot equals the build tree's, byte for byte"
  fi
}

for tool in cpack lintian mandoc groff lexgrog dpkg-deb file setsid desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "the tool $tool is installed"
done

# The package.
rm -f "$build"/mirquand_*.deb
check "cpack builds the Debian package" bash -c 'cd "$1" && cpack -G DEB' _ "$build"
debs=("$build"/mirquand_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made exactly one mirquand_*.deb"
deb=${debs[0]}
pass "package $(basename "$deb"), $(stat -c %s "$deb") bytes"

lintian --fail-on error --display-info --pedantic "$deb" >"$work/lintian" 2>&1 || fail "lintian reports no error" "$work/lintian"
grep -v '^running with root privileges' "$work/lintian" | sed 's/^/  lintian: /' || true
pass "lintian reports no error"

# The unpacked package.
root=$work/root
check "dpkg-deb unpacks the package" dpkg-deb -x "$deb" "$root"
for path in usr/bin/mirquand usr/lib/mirquand/devices/mirquand_window.so usr/lib/mirquand/devices/mirquand_terminal.so \
  usr/lib/mirquand/devices/mirquand_png.so usr/lib/mirquand/devices/mirquand_gif.so \
  usr/lib/mirquand/devices/mirquand_webp.so usr/share/applications/mirquand.desktop \
  usr/share/icons/hicolor/48x48/apps/mirquand.png usr/share/icons/hicolor/256x256/apps/mirquand.png \
  usr/share/man/man1/mirquand.1.gz usr/share/doc/mirquand/copyright \
  usr/share/doc/mirquand/changelog.gz usr/share/doc/mirquand/LICENSE; do
  [[ -f $root/$path ]] || fail "the package holds /$path"
done
pass "the package holds the program, its modules, the desktop entry and icons, the manual page, copyright, changelog.gz and LICENSE"
for binary in usr/bin/mirquand usr/lib/mirquand/devices/mirquand_{window,terminal,png,gif,webp}.so; do
  file -b "$root/$binary" | grep -q ', stripped' || fail "the packaged /$binary is stripped"
done
pass "the packaged program and its modules are stripped"
quiet_check "desktop-file-validate: the desktop entry is clean" \
  desktop-file-validate "$root/usr/share/applications/mirquand.desktop"
# The unpacked program loads its window device from beside it: without a
# display server it says so (and not that the device cannot be loaded).
env -i PATH=/usr/bin:/bin MIRQUAND_DISPLAY=window DISPLAY=:1999999 setsid -w "$root/usr/bin/mirquand" \
  </dev/null >"$work/window.out" 2>"$work/window.err" || fail "the unpacked program runs with MIRQUAND_DISPLAY=window" "$work/window.err"
grep -q 'there is no display server' "$work/window.err" || fail "the unpacked program loads its window device" "$work/window.err"
pass "the unpacked program loads its window device"

page=$work/mirquand.1
gzip -dc "$root/usr/share/man/man1/mirquand.1.gz" >"$page"
quiet_check "mandoc -T lint: the manual page is clean" mandoc -T lint "$page"
quiet_check "groff -man -ww -z: the manual page is clean" groff -man -ww -z "$page"
quiet_check "man -l renders the manual page without warnings" \
  bash -c 'MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$1" >/dev/null' _ "$page"
check "lexgrog finds the manual page's NAME line" lexgrog "$page"

# The program, headless: the build tree's run is the reference.
[[ -x $built_program ]] || fail "the build tree's program $built_program exists"
run_headless "$built_program" "$work/built"
check_run "build tree's program" "$work/built"
run_headless "$root/usr/bin/mirquand" "$work/unpacked"
check_run "unpacked program" "$work/unpacked" "$work/built/snapshot.png"

# Installed with dpkg, used from PATH, removed.
if [[ $(id -u) != 0 ]]; then
  echo "skipped: dpkg -i, use and dpkg -r need root"
  exit 0
fi
if dpkg-query -W -f='${Status}' mirquand 2>/dev/null | grep -q 'ok installed'; then
  fail "mirquand is not installed before the check (remove it with dpkg -r mirquand)"
fi
installed_by_us=1
check "dpkg -i installs the package" dpkg -i "$deb"
[[ $(command -v mirquand) == /usr/bin/mirquand ]] || fail "mirquand on PATH is /usr/bin/mirquand (got: $(command -v mirquand || echo none))"
pass "mirquand on PATH is /usr/bin/mirquand"
run_headless mirquand "$work/installed"
check_run "installed program" "$work/installed" "$work/built/snapshot.png"
MANPAGER=cat MANWIDTH=80 man mirquand >"$work/man" 2>&1 || fail "man mirquand shows the page" "$work/man"
grep -q MIRQUAND_SNAPSHOT "$work/man" || fail "man mirquand shows the page" "$work/man"
pass "man mirquand shows the page"

packaged_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
check "dpkg -r removes the package" dpkg -r mirquand
installed_by_us=0
for path in $packaged_files /usr/share/doc/mirquand; do
  [[ ! -e $path ]] || fail "after dpkg -r, $path is gone"
done
pass "after dpkg -r, the program, the manual page and /usr/share/doc/mirquand are gone"
! dpkg-query -W -f='${Status}' mirquand 2>/dev/null | grep -q 'ok installed' || fail "dpkg no longer lists mirquand as installed"
pass "dpkg no longer lists mirquand as installed"
echo "all package checks passed"
