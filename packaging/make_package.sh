#!/usr/bin/env bash
# Builds the Debian package of Trelvo with CPack in build-deb/ (Debian's own
# compiler and linker hardening flags, from dpkg-buildflags) and checks it
# with lintian, desktop-file-validate and appstreamcli validate. Installs the
# packaging tools it needs when they are missing. ./build.sh package runs it;
# prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

./build.sh install dpkg-dev file help2man lintian desktop-file-utils appstream

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Only what the package holds is built: installing does not build everything.
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_STRIP=$PWD/packaging/strip.sh" \
  "${launcher[@]}" >/dev/null
cmake --build build-deb --target trelvo_app trelvo-cli packaging_files
rm -f build-deb/trelvo_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/trelvo_*.deb)

status=0
echo "== lintian"
# Every remark down to the pedantic ones is shown; errors and warnings fail.
remarks=$(lintian --display-info --pedantic --fail-on none "$deb" 2>&1 | grep -v '^running with root privileges' || true)
echo "${remarks:-lintian: no remarks (errors, warnings, infos and pedantic ones)}"
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || status=1
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
echo "== desktop-file-validate"
desktop-file-validate "$contents"/usr/share/applications/*.desktop && echo "desktop-file-validate: no remarks" || status=1
echo "== appstreamcli validate"
# --no-net: the screenshot's and the home page's addresses are on our site,
# which the build machine need not reach (see the README).
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml || status=1
echo "== package"
dpkg-deb --field "$deb"
echo "$deb"
exit "$status"
