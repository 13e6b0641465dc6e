#!/usr/bin/env bash
# Builds the two Debian packages of Trelvo with CPack in build-deb/ (Debian's
# own compiler and linker hardening flags, from dpkg-buildflags): trelvo-cli
# (the headless front end, no desktop libraries) and trelvo (the window, which
# depends on trelvo-cli). Checks them with lintian, desktop-file-validate and
# appstreamcli validate, and that trelvo-cli needs no GUI library. Installs
# the packaging tools it needs when they are missing. ./build.sh package runs
# it; prints the packages' paths last, trelvo-cli's first.
#
#   packaging/make_package.sh [--build-dir DIR] [--no-checks]
#
# The build is reproducible: every time stamp in it (the archive's, the
# resource table's, the man page's date) is SOURCE_DATE_EPOCH, taken from the
# newest entry of packaging/changelog; packaging/reproducible_test.sh checks it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-deb
checks=1
while (($#)); do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --no-checks) checks=0; shift ;;
    *) echo "usage: packaging/make_package.sh [--build-dir DIR] [--no-checks]" >&2; exit 2 ;;
  esac
done

./build.sh install dpkg-dev file help2man lintian desktop-file-utils appstream

SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
# rcc writes each resource file's time into the resource table; Qt's rcc takes
# this variable for all of them.
export SOURCE_DATE_EPOCH QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH
# Files made during the build get the same modes whatever the caller's umask.
umask 022
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Only what the package holds is built: installing does not build everything.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_STRIP=$PWD/packaging/strip.sh" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target trelvo_app trelvo-cli packaging_files
rm -f "$build"/trelvo_*.deb "$build"/trelvo-cli_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
cli_deb=$(ls "$build"/trelvo-cli_*.deb)
deb=$(ls "$build"/trelvo_*.deb)
if ((!checks)); then
  printf '%s\n' "$cli_deb" "$deb"
  exit 0
fi

status=0
echo "== lintian"
# Every remark down to the pedantic ones is shown (overridden ones too, with
# their reason); errors and warnings fail.
remarks=$(lintian --display-info --pedantic --show-overrides --fail-on error,warning "$cli_deb" "$deb" 2>&1) || status=1
remarks=$(grep -v '^running with root privileges' <<<"$remarks" || true)
echo "${remarks:-lintian: no remarks (errors, warnings, infos and pedantic ones)}"
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
dpkg-deb -x "$cli_deb" "$contents/cli"
echo "== trelvo-cli without desktop libraries"
# Qt Core and Network and what they need; a GUI library here would bring the
# whole desktop stack onto a server.
gui=$( (objdump -p "$contents"/cli/usr/bin/trelvo-cli | awk '$1 == "NEEDED" {print $2}';
  dpkg-deb --field "$cli_deb" Depends | tr ',' '\n') | grep -iE 'gui|widgets|keychain|opengl|libx11|xcb' || true)
if [ -n "$gui" ]; then
  echo "FAILED: trelvo-cli needs desktop libraries: $gui"
  status=1
else
  echo "trelvo-cli needs: $(objdump -p "$contents"/cli/usr/bin/trelvo-cli | awk '$1 == "NEEDED" {print $2}' | tr '\n' ' ')"
fi
echo "== desktop-file-validate"
desktop-file-validate "$contents"/usr/share/applications/*.desktop && echo "desktop-file-validate: no remarks" || status=1
echo "== appstreamcli validate"
# --no-net: the screenshot's and the home page's addresses are on our site,
# which the build machine need not reach (see the README).
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml || status=1
echo "== packages"
for package in "$cli_deb" "$deb"; do
  dpkg-deb --field "$package"
  echo "   .deb size: $(stat -c %s "$package") bytes"
done
printf '%s\n' "$cli_deb" "$deb"
exit "$status"
