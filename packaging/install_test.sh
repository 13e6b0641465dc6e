#!/usr/bin/env bash
# The packages as a user meets them: builds them (packaging/make_package.sh,
# with its lintian and validator checks), installs them with apt into a
# throw-away Debian 12 root made by debootstrap: trelvo-cli alone first,
# counting the packages and megabytes it pulls (and none of them a GUI
# library), then the window's package trelvo. There, as a normal user and as
# root, it checks a list with trelvo-cli against a local server, starts trelvo
# on the offscreen platform, closes it, finds its settings in
# ~/.config/trelvo/ (never in /usr/bin) and sees trelvo-cli read them; then
# purges the packages and finds nothing of them left in /usr.
#
#   packaging/install_test.sh
#
# Needs root (debootstrap, chroot, namespaces) and the Debian package mirror
# that this machine's apt sources name (/etc/apt/sources.list and
# sources.list.d/). Installs debootstrap when it is missing. Where it cannot
# run (not root, no namespaces) it says why and exits with 77, which CI
# counts as a failure.
#
# Kept between runs in /var/cache/trelvo-install-test/: the minimal root as a
# tarball (made again after a week, or when the mirror changes), unpacked
# afresh for every run, and apt's package lists and downloaded packages, which
# the fresh root uses in place of its own. Everything started inside runs in a
# PID namespace of its own and ends with it. Takes a few minutes, so it is not
# part of the ctest run (./build.sh test); .ci/run runs it after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
not_run() {
  echo "install test NOT RUN: $*"
  exit 77
}
# Prints a step's heading and, when it ends, how long the one before took.
step_started=$SECONDS
step_name=
step() {
  [ -z "$step_name" ] || echo "   ($step_name: $((SECONDS - step_started)) s)"
  step_name=$1
  step_started=$SECONDS
  echo "== $1"
}

[ "$(id -u)" -eq 0 ] || not_run "it needs root for debootstrap, chroot and namespaces"
./build.sh install debootstrap
unshare --mount --pid --fork true 2>/dev/null || not_run "this machine allows no mount and PID namespaces"

# The machine's own Debian 12 mirror, as its apt sources name it.
release=bookworm
sources=$(packaging/apt_sources.py "$release")
mirror=$(awk -v r="$release" '$3 == r {print $2; exit}' <<<"$sources")
[ -n "$mirror" ] || { echo "FAILED: no '$release' entry in /etc/apt/sources.list or sources.list.d/"; exit 1; }
# An apt proxy the machine uses serves debootstrap and the fresh root too.
proxy=
eval "$(apt-config shell proxy Acquire::http::Proxy)"
[ -z "$proxy" ] || export http_proxy=$proxy

cache=/var/cache/trelvo-install-test
tarball=$cache/$release-minbase.tar
mkdir -p "$cache/archives/partial" "$cache/lists/partial"
work=$(mktemp -d /var/tmp/trelvo-install-test.XXXXXX)
bootstrap=
# A debootstrap still running is waited for before its folder goes.
trap '[ -z "$bootstrap" ] || wait "$bootstrap" 2>/dev/null; rm -rf "$work"' EXIT
# A new root is made while the package builds: one waits on the mirror, the
# other on the compiler.
if [ -z "$(find "$tarball" -mtime -7 2>/dev/null)" ] || [ "$(cat "$tarball.mirror" 2>/dev/null)" != "$mirror" ]; then
  echo "== debootstrap: a minimal Debian 12 root from $mirror, while the package builds"
  (
    started=$SECONDS
    mkdir "$work/fresh"
    debootstrap --variant=minbase "$release" "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1
    rm -f "$work/fresh"/var/cache/apt/archives/*.deb
    tar -C "$work/fresh" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
    echo "$mirror" >"$tarball.mirror"
    rm -rf "$work/fresh"
    echo "   (debootstrap: $((SECONDS - started)) s)"
  ) &
  bootstrap=$!
fi

step "building the packages"
packaging/make_package.sh
cli_deb=$(ls build-deb/trelvo-cli_*.deb)
deb=$(ls build-deb/trelvo_*.deb)
if [ -n "$bootstrap" ]; then
  step "waiting for debootstrap"
  status=0
  wait "$bootstrap" || status=$?
  bootstrap=
  [ "$status" = 0 ] || { tail -20 "$work/debootstrap.log"; echo "FAILED: debootstrap"; exit 1; }
fi
step "the fresh root, with the machine's apt sources"
root=$work/root
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "$sources" >"$root/etc/apt/sources.list"
sed 's/^/   /' "$root/etc/apt/sources.list"
[ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >"$root/etc/apt/apt.conf.d/01proxy"
cp "$cli_deb" "$deb" "$root/tmp/"
cp packaging/install_test_inside.sh "$root/tmp/"

step "inside the fresh root"
# apt's lists and downloads are the cache's folders, mounted in the root's
# own mount namespace, so they go when it ends.
unshare --mount --pid --fork --mount-proc="$root/proc" /bin/bash -c '
  mount --bind "$1/archives" "$2/var/cache/apt/archives" &&
  mount --bind "$1/lists" "$2/var/lib/apt/lists" &&
  exec chroot "$2" /bin/bash /tmp/install_test_inside.sh "$3" "$4"' _ "$cache" "$root" \
  "/tmp/$(basename "$cli_deb")" "/tmp/$(basename "$deb")"
step_name=
echo "install test passed in $((SECONDS - start)) s (inside the root: $((SECONDS - step_started)) s)"
