#!/usr/bin/env bash
# Checks that the Debian package is reproducible: builds it a second time,
# from scratch in a folder of its own (build-deb-check/, the compiler cache
# off, so every object is compiled anew) and at a later time, and compares the
# two packages byte for byte with the one in build-deb/ (made first when it
# is missing). On a difference it shows where the two differ.
#
#   packaging/reproducible_test.sh                  the second build compiles everything
#   packaging/reproducible_test.sh --reuse-objects  it takes the objects from the
#       compiler cache (ccache), so only the linking and the packaging are made
#       anew: quick, but it shows nothing about the compiler's output
#
# .ci/run runs it after the install test, whose package it reuses; the second
# build is a full compile (about as long as the first).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
cache=(CCACHE_DISABLE=1)
if [ "${1:-}" = --reuse-objects ]; then
  command -v ccache >/dev/null || { echo "--reuse-objects needs ccache"; exit 2; }
  cache=(-u CCACHE_DISABLE)
fi

first=$(ls build-deb/trelvo_*.deb 2>/dev/null || true)
if [ -z "$first" ]; then
  packaging/make_package.sh --no-checks >/dev/null
  first=$(ls build-deb/trelvo_*.deb)
fi
rm -rf build-deb-check
echo "== the second build, in build-deb-check/"
env "${cache[@]}" packaging/make_package.sh --build-dir build-deb-check --no-checks >/dev/null
second=$(ls build-deb-check/trelvo_*.deb)

if cmp -s "$first" "$second"; then
  echo "reproducible: the two builds of $(basename "$first") are the same ($(sha256sum <"$first" | cut -c1-16)...," \
    "$(stat -c %s "$first") bytes); checked in $((SECONDS - start)) s"
  rm -rf build-deb-check
  exit 0
fi

echo "FAILED: the two builds differ: $first and $second"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 1 2; do
  deb=$first
  [ "$n" = 1 ] || deb=$second
  mkdir "$work/$n" "$work/$n/control"
  (cd "$work/$n" && ar x "$deb" && ar tv "$deb" >members.txt)
  dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time >"$work/$n/data.txt"
  dpkg-deb -e "$deb" "$work/$n/control"
  dpkg-deb -x "$deb" "$work/$n/files"
done
diff "$work/1/members.txt" "$work/2/members.txt" || true
diff "$work/1/data.txt" "$work/2/data.txt" || true
diff -r "$work/1/control" "$work/2/control" || true
diff -rq "$work/1/files" "$work/2/files" || true
exit 1
