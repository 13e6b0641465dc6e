#!/usr/bin/env bash
# Two costs a server or a reader can put on a scan, measured with the built
# trelvo-cli against servers on 127.0.0.1:
#  1. 6 URLs, --keep-alive --per-host 1 --timeout 10, from a server whose
#     answer promises a 1000-byte body and withholds it (then trickles it at
#     100 B/s): each kept connection's drain has one second, not the timeout.
#  2. 3,000 URLs with --timeout 2 and --jsonl - into a reader that pauses 6 s
#     after 100 rows: the rows it reports as time-outs (0 expected).
#   bench/stalled_body/run.sh [path/to/trelvo-cli]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/trelvo-cli}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
start() {  # start NAME ARGS...: a server writing its port to $work/NAME
  local name=$1; shift
  python3 "$@" "$work/$name" & pids+=($!)
  for _ in $(seq 50); do [ -s "$work/$name" ] && return; sleep 0.1; done
  echo "server $name did not start" >&2; exit 1
}
start withheld "$here/stalled_body_server.py"
start trickle "$here/stalled_body_server.py" --trickle
start ok "$here/ok_server.py"

for kind in withheld trickle; do
  port=$(cat "$work/$kind")
  for i in 1 2 3 4 5 6; do echo "http://127.0.0.1:$port/u$i"; done > "$work/$kind.txt"
  start_ns=$(date +%s%N)
  "$cli" --keep-alive --per-host 1 --timeout 10 "$work/$kind.txt" 2>/dev/null
  echo "$kind body, 6 URLs, --keep-alive --per-host 1 --timeout 10: $(( ($(date +%s%N) - start_ns) / 1000000 )) ms"
done
port=$(cat "$work/ok")
for i in $(seq 3000); do echo "http://127.0.0.1:$port/p$i"; done > "$work/ok.txt"
echo -n "3000 URLs, --timeout 2, --jsonl - into a reader pausing 6 s: "
"$cli" --timeout 2 --jsonl - "$work/ok.txt" 2>/dev/null | python3 "$here/slow_reader.py"
