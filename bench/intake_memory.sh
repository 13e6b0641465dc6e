#!/usr/bin/env bash
# Peak memory of loading files built to be wide: a CSV file of one 50 MB line
# of short cells, and a web page whose one "a" tag holds 20 MB of attributes.
# The goal is a small multiple of the file's size.
#   bench/intake_memory.sh [build folder (build)]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build}/bench/intake_memory
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
line = b"http://x.example/," + b"a," * (25 * 1024 * 1024) + b"http://y.example/\r\n"
open(d + "/wide.csv", "wb").write(line)
tag = b"<a " + b"x " * (10 * 1024 * 1024) + b'href="http://x.example/">'
open(d + "/wide.html", "wb").write(b"<html><body>" + tag + b"</body></html>\r\n")
PY
for f in wide.csv wide.html; do
  size=$(stat -c %s "$dir/$f")
  /usr/bin/time -v "$program" "$dir/$f" >"$dir/out" 2>"$dir/time"
  rss=$(awk '/Maximum resident set size/ {print $6}' "$dir/time")
  printf '%-10s %4d MB file  peak %5d MB (%.1fx)  %s\n' "$f" $((size >> 20)) $((rss >> 10)) \
    "$(echo "$rss * 1024 / $size" | bc -l)" "$(cat "$dir/out")"
done
