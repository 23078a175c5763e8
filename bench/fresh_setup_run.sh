#!/usr/bin/env bash
# What a newcomer sees: `./setup run` on a fresh minimal Debian 12 root (as
# root, in a private tmux pane of 100 x 30), the pane captured every 2 s
# until set-up and the program have ended. The root is made with
# debootstrap from the mirror that the host's apt knows, its base kept in
# the cache folder; the commit is the checkout's HEAD. Runs as root.
#
#   bench/fresh_setup_run.sh [CACHE_FOLDER]    (default /var/cache/mirquand-fresh)
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-/var/cache/mirquand-fresh}
suite=bookworm
[[ $(id -u) == 0 ]] || { echo "fresh_setup_run: must run as root" >&2; exit 1; }
# Mounts stay in a namespace of this script's own.
if [[ -z ${FRESH_NAMESPACE-} ]]; then FRESH_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"; fi

mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(TARGET_OF)' |
  awk -v suite="$suite" '$2 == suite && $3 == "main" && $4 == "deb" { print $1; exit }')
[[ -n $mirror ]] || { echo "fresh_setup_run: apt knows no $suite mirror" >&2; exit 1; }
base=$cache/base
if [[ ! -f $base/.complete ]]; then
  mkdir -p "$cache/debootstrap"
  rm -rf --one-file-system "$base"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$base" "$mirror" >"$cache/debootstrap.log" 2>&1
  touch "$base/.complete"
fi

work=$(mktemp -d /var/tmp/mirquand-fresh.XXXXXX)
root=$work/root
cleanup() {
  tmux -S "$work/tmux" kill-server 2>/dev/null || true
  for point in $(awk -v top="$root" 'index($5, top) == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
    umount -l "$point" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
cp -a "$base" "$root"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
for source in /proc /sys /dev /dev/pts; do mount --bind "$source" "$root$source"; done
git clone -q --no-checkout "$checkout" "$root/srv/mirquand"
git -C "$root/srv/mirquand" checkout -q --detach "$(git -C "$checkout" rev-parse HEAD)"
[[ -d $checkout/../shared ]] && cp -a "$checkout/../shared" "$root/srv/shared"

tmux -S "$work/tmux" -f /dev/null new-session -d -x 100 -y 30 \
  "chroot $root /usr/bin/env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin \
     /bin/bash -c 'cd /srv/mirquand && ./setup run; echo status \$? > /srv/status; sleep 600'"
begin=$SECONDS
echo "fresh root from $mirror, commit $(git -C "$checkout" log -1 --format=%h)"
while [[ ! -f $root/srv/status ]] && ((SECONDS - begin < 900)); do
  sleep 2
  echo "=== $((SECONDS - begin)) s"
  tmux -S "$work/tmux" capture-pane -p | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | grep -v '^$' | tail -n 8 | cut -c1-100
done
echo "=== ended after $((SECONDS - begin)) s: $(cat "$root/srv/status" 2>/dev/null)"
