#!/usr/bin/env bash
# Measures name lookups under load: 200 distinct names that each take DELAY
# seconds to resolve, looked up at once through QHostInfo, a 200-thread pool
# calling getaddrinfo, and the program's c-ares resolver; then the same after
# 50 lookups that never answer were started and given up (as the timeout
# watchdog does). A slow DNS server (bench/slow_dns.py) runs on 127.0.0.77, and
# the resolver is pointed at it inside a private mount namespace with a
# bind-mounted resolv.conf, so the machine's own configuration is untouched.
# Needs root (unshare -m, port 53).
#
#   bench/dns_bench.sh [build-folder] [delay-seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
delay="${2:-2}"
bench="$build/bench/dns_bench"
[ -x "$bench" ] || { echo "build the dns_bench target first ($bench)" >&2; exit 1; }

conf="$(mktemp)"
printf 'nameserver 127.0.0.77\n' > "$conf"
python3 "$here/slow_dns.py" --address 127.0.0.77 --port 53 --delay "$delay" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$conf"' EXIT
for _ in $(seq 50); do
  unshare -m sh -c "mount --bind '$conf' /etc/resolv.conf && getent hosts probe.slow.test" >/dev/null 2>&1 && break
  sleep 0.2
done

echo "200 names, each answered after ${delay} s; false timeouts counted for a 5 s ConnectionTimeout"
for hung in 0 50; do
  for mode in qhostinfo pool cares; do
    /usr/bin/time -f "          wall %e s, max RSS %M KiB" \
      unshare -m sh -c "mount --bind '$conf' /etc/resolv.conf && exec '$bench' $mode 200 $hung 5"
  done
done
