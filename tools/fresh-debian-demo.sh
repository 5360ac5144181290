#!/usr/bin/env bash
# By hand, as root, outside the test suite: proves that ./run-demo works on a fresh Debian 12
# with only the packages it installs itself. Builds a minimal bookworm root with debootstrap
# (kept in ROOT for a second run), copies this source tree into it, lists its packages, runs
# ./run-demo at a pty with the keys of one short call (choice 0), and shows what run-demo
# installed and what the door put on the screen.
#
#   sudo tools/fresh-debian-demo.sh [ROOT]     (default /var/tmp/tarnwick-bookworm)
#
# DEBIAN_MIRROR names another mirror. Needs debootstrap (installed when missing).
set -euo pipefail
root=${1:-/var/tmp/tarnwick-bookworm}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian-demo.sh: run as root (debootstrap and chroot need it)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
for fs in proc sys dev dev/pts; do
  mountpoint -q "$root/$fs" || { mount --bind "/$fs" "$root/$fs"; mounted+=("$root/$fs"); }
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The source as a fresh clone has it: no build trees.
rm -rf "$root/src/tarnwick"
mkdir -p "$root/src/tarnwick"
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$root/src/tarnwick" -xf -

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=xterm \
    LANG=C.UTF-8 "$@"
}
in_root dpkg-query -W -f='${Package}\n' | sort > "$root/tmp/packages-before"

# The call: once the door is built, wait for it to start, then choose 0 (Enter) to leave.
keys='cd /src/tarnwick
(while [ ! -x build/tarnwick ]; do sleep 1; done; sleep 5; printf "0\r"; sleep 5) |
  script -qfec ./run-demo /tmp/demo-typescript >/dev/null
echo "run-demo ended with status $?"'
in_root bash -c "$keys"

in_root dpkg-query -W -f='${Package}\n' | sort > "$root/tmp/packages-after"
echo "== packages run-demo installed: $(comm -13 "$root/tmp/packages-before" "$root/tmp/packages-after" | wc -l)"
comm -13 "$root/tmp/packages-before" "$root/tmp/packages-after" | tr '\n' ' '
echo
echo "== what the door showed (the pty's bytes, escape sequences removed)"
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]/\n/g' -e 's/\r//g' "$root/tmp/demo-typescript" |
  sed -e 's/  */ /g' | grep -E 'Welcome|Your choice|Returning to main menu' | uniq || true
if grep -q 'Returning to main menu' "$root/tmp/demo-typescript"; then
  echo "== the demo ran and ended"
else
  echo "== the demo did not come to its end" >&2
  exit 1
fi
