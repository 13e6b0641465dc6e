#!/usr/bin/env bash
# The package as a user meets it: builds it (packaging/make_package.sh, with
# its lintian and validator checks), installs it with apt into a throw-away
# Debian 12 root made by debootstrap, and there, as a normal user, checks a
# list with trelvo-cli against a local server, starts trelvo on the offscreen
# platform, closes it, finds its settings in ~/.config/trelvo/ and sees
# trelvo-cli read them.
#
#   packaging/install_test.sh                  skips, saying why, without its tools
#   packaging/install_test.sh --install-tools  installs debootstrap first
#
# Needs root (debootstrap, chroot, namespaces) and the Debian package mirror.
# The minimal root is kept as a tarball in /var/cache/trelvo-install-test/
# (made again after a week) and unpacked afresh for every run; everything
# started inside runs in a PID namespace of its own and ends with it. Takes a
# few minutes, so it is not part of the ctest run (./build.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "install test SKIPPED: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root for debootstrap, chroot and namespaces"
if ! command -v debootstrap >/dev/null; then
  [ "${1:-}" = --install-tools ] || skip "debootstrap is not installed (packaging/install_test.sh --install-tools installs it)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi
unshare --mount --pid --fork true 2>/dev/null || skip "this machine allows no mount and PID namespaces"

echo "== building the package"
packaging/make_package.sh
deb=$(ls build-deb/trelvo_*.deb)

mirror=http://deb.debian.org/debian
cache=/var/cache/trelvo-install-test
tarball=$cache/bookworm-minbase.tar
work=$(mktemp -d /var/tmp/trelvo-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -z "$(find "$tarball" -mtime -7 2>/dev/null)" ]; then
  echo "== debootstrap: a minimal Debian 12 root"
  mkdir -p "$cache" "$work/fresh"
  debootstrap --variant=minbase bookworm "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  tar -C "$work/fresh" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
  rm -rf "$work/fresh"
fi
root=$work/root
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
cp "$deb" "$root/tmp/"
cp packaging/install_test_inside.sh "$root/tmp/"

echo "== inside the fresh root"
unshare --mount --pid --fork --mount-proc="$root/proc" \
  chroot "$root" /bin/bash /tmp/install_test_inside.sh "/tmp/$(basename "$deb")"
