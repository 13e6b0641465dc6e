#!/usr/bin/env bash
# Checks that the Debian packages (trelvo-cli and trelvo) are reproducible:
# builds them a second time from scratch, later, in another time zone (and
# locale), and compares each pair byte for byte. The first are the ones in build-deb/ (brought up to
# date first), moved aside to build-deb.first/; the second is built in
# build-deb/ again, so both see the same build path, as two builds of a
# commit in one place do. On a difference it shows where the two differ and
# keeps both.
#
#   packaging/reproducible_test.sh                  the second build compiles everything
#   packaging/reproducible_test.sh --reuse-objects  it takes the objects from the
#       compiler cache (ccache), so only the resources, the linking, the man
#       page and the package are made anew: quick, but it shows nothing about
#       the compiler's output
#
# .ci/run runs it after the install test, whose package it reuses; the second
# build is a full compile there (about as long as the first).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
cache=(CCACHE_DISABLE=1 LC_ALL=C.UTF-8)
if [ "${1:-}" = --reuse-objects ]; then
  command -v ccache >/dev/null || { echo "--reuse-objects needs ccache"; exit 2; }
  # (ccache takes the locale into its key, so that stays as it is.)
  cache=(-u CCACHE_DISABLE)
fi

# The first packages from these sources: build-deb/ brought up to date (at
# once when the install test has just built it).
echo "== the first build"
packaging/make_package.sh --no-checks >/dev/null
rm -rf build-deb.first
mv build-deb build-deb.first
echo "== the second build, from scratch"
env "${cache[@]}" TZ=Pacific/Kiritimati packaging/make_package.sh --no-checks >/dev/null

differ=()
for name in trelvo-cli trelvo; do
  first=$(ls build-deb.first/${name}_*.deb)
  second=$(ls build-deb/${name}_*.deb)
  if cmp -s "$first" "$second"; then
    echo "reproducible: the two builds of $(basename "$first") are the same (sha256 $(sha256sum <"$first" | cut -c1-16)...," \
      "$(stat -c %s "$first") bytes)"
  else
    differ+=("$name")
  fi
done
if ((${#differ[@]} == 0)); then
  echo "both packages reproducible; checked in $((SECONDS - start)) s"
  rm -rf build-deb.first
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${differ[@]}"; do
  first=$(ls build-deb.first/${name}_*.deb)
  second=$(ls build-deb/${name}_*.deb)
  echo "FAILED: the two builds differ: $first and $second"
  rm -rf "${work:?}"/*
  for n in 1 2; do
    deb=$PWD/$first
    [ "$n" = 1 ] || deb=$PWD/$second
    mkdir "$work/$n" "$work/$n/control"
    (cd "$work/$n" && ar tv "$deb" >members.txt)
    dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time >"$work/$n/data.txt"
    dpkg-deb -e "$deb" "$work/$n/control"
    dpkg-deb -x "$deb" "$work/$n/files"
  done
  diff "$work/1/members.txt" "$work/2/members.txt" || true
  diff "$work/1/data.txt" "$work/2/data.txt" || true
  diff -r "$work/1/control" "$work/2/control" || true
  diff -rq "$work/1/files" "$work/2/files" || true
done
exit 1
