#!/usr/bin/env bash
# Checks a list of URLs on a local nginx with trelvo-cli (200 streams, a fresh
# connection per request, redirects followed as rows of their own) and with
# curl's parallel mode (200 at once, HEAD, connections reused, redirects not
# followed), and prints both rates. Traffic goes to 127.0.0.1 only.
#   bench/compare_curl.sh [URL_COUNT] [REDIRECT_PERCENT]
set -euo pipefail
count=${1:-5000}
redirect_percent=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
cli="$root/build/cli/trelvo-cli"
[ -x "$cli" ] || { echo "build trelvo-cli first: ./build.sh" >&2; exit 2; }
command -v nginx >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx-light >/dev/null
ulimit -n 8192

work=$(mktemp -d)
trap 'kill $(cat "$work/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log crit;
events { worker_connections 4096; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$port backlog=4096;
    location /r/ { return 301 http://127.0.0.1:$port/p/\$request_uri; }
    location /p/ { default_type text/html; return 200 "ok\n"; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
sleep 0.3

for ((i = 0; i < count; i++)); do
  if ((i % 100 < redirect_percent)); then echo "http://127.0.0.1:$port/r/$i"; else echo "http://127.0.0.1:$port/p/$i.html"; fi
done > "$work/urls.txt"

awk '{ printf "url = \"%s\"\noutput = /dev/null\n", $0 }' "$work/urls.txt" > "$work/curl.cfg"

# Seconds a command takes, the best of three rounds (this machine is shared,
# so single runs scatter widely); rounds of the two programs alternate.
seconds() { local s=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $s" | bc; }
trelvo_times=() curl_times=()
for round in 1 2 3; do
  trelvo_times+=("$(seconds "$cli" --streams 200 --report "$work/out.trelvo" "$work/urls.txt" 2>"$work/cli.log")")
  curl_times+=("$(seconds curl --parallel --parallel-max 200 -I -s --no-progress-meter -K "$work/curl.cfg" 2>/dev/null)")
done
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
trelvo_seconds=$(best "${trelvo_times[@]}")
curl_seconds=$(best "${curl_times[@]}")
[ -s "$work/out.trelvo" ] || { cat "$work/cli.log"; exit 1; }
rows=$(( $(wc -l < "$work/out.trelvo") / 15 ))

printf 'URLs: %d (%d%% redirecting once); best of 3 rounds each\n' "$count" "$redirect_percent"
printf 'trelvo-cli --streams 200: %.2f s, %d rows recorded (hops included), %.0f requests/s, one connection per request\n' \
  "$trelvo_seconds" "$rows" "$(echo "$rows / $trelvo_seconds" | bc -l)"
printf 'curl --parallel --parallel-max 200 -I: %.2f s, %d requests, %.0f requests/s, connections reused, redirects not followed\n' \
  "$curl_seconds" "$count" "$(echo "$count / $curl_seconds" | bc -l)"
