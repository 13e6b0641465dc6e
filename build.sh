#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine and then either starts the
# program (./build.sh run, the default) or runs the whole test suite
# (./build.sh test), or builds and checks the Debian package (./build.sh
# package, packaging/make_package.sh, which installs the packaging tools).
# Installs only what is missing, so a second run is quick.
set -euo pipefail
cd "$(dirname "$0")"

# chromium: the test that opens an HTML report in a real browser; python3: the
# layering check; libpsl-dev: the public suffixes the cookie jar refuses;
# libgumbo-dev: the HTML5 parser reading page heads;
# qtkeychain-qt6-dev: proxy passwords in the desktop's secret store;
# gnome-keyring and dbus-daemon: a secret store of the tests' own; tinyproxy,
# socat, microsocks: the real HTTP, HTTPS and SOCKS5 proxies the network tests
# go through, and curl, which proves them; shared-mime-info and libglib2.0-bin
# (gio): the report's file type as file managers see it; zlib1g-dev: gzip
# bodies and the scan journal's record checksums.
packages=(cmake ninja-build g++ pkg-config python3 qt6-base-dev libgtest-dev libxml2-dev zlib1g-dev
          libssl-dev openssl ca-certificates libc-ares-dev libpsl-dev libgumbo-dev fonts-dejavu-core
          chromium qtkeychain-qt6-dev gnome-keyring dbus-daemon tinyproxy socat microsocks curl
          shared-mime-info libglib2.0-bin)
# Installs those of the named Debian packages that are missing (with sudo
# unless root); the packaging and fuzzing scripts use it through
# ./build.sh install NAME...
install_missing() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing ${missing[*]}" >&2
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
if [ "${1:-}" = install ]; then
  shift
  install_missing "$@"
  exit
fi
install_missing "${packages[@]}"

if [ "${1:-run}" = package ]; then
  exec packaging/make_package.sh
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

case "${1:-run}" in
  run)
    if [ -x build/shell/trelvo ]; then
      exec build/shell/trelvo
    fi
    echo "The Trelvo window is not built yet; the headless front end is build/cli/trelvo-cli."
    exec build/cli/trelvo-cli --help
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen
    exec ctest --test-dir build --output-on-failure -j2
    ;;
  *)
    echo "usage: ./build.sh [run|test|package]" >&2
    exit 2
    ;;
esac
