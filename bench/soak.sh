#!/usr/bin/env bash
# Soak: a list of URLs through trelvo-cli against nginx (one worker, on
# 127.0.0.1) mixed with the misbehaving servers (8 of every 1000 URLs), 200
# streams, a 5 s connection timeout. Checks from the report that every origin
# is recorded once and every hop too, and prints URLs, rows, peak memory and
# time for each count; with two counts or more also the memory a row costs
# between them, whole and beyond the bytes of the row's texts.
#   bench/soak.sh [URL count ...]   (default: 10000 100000)
# BUILD=folder picks the build (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
counts=("$@")
((${#counts[@]})) || counts=(10000 100000)
cli=$build/cli/trelvo-cli
servers=$build/bench/misbehaving_servers
[ -x "$cli" ] && [ -x "$servers" ] || { echo "soak.sh: build $cli and $servers first" >&2; exit 1; }
missing=()
for tool in nginx:nginx-light curl:curl /usr/bin/time:time; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

dir=$(mktemp -d)
nginx_pid=""
servers_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  [ -n "$servers_pid" ] && kill "$servers_pid" 2>/dev/null && wait "$servers_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$dir/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process off;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port backlog=4096;
    location ~ ^/r/(\d+)$ { return 301 /p/\$1; }
    location ~ ^/rr/(\d+)$ { return 302 http://127.0.0.1:$port/r/\$1; }
    location / { default_type text/plain; return 200 "ok\n"; }
  }
}
CONF
nginx -p "$dir" -c "$dir/nginx.conf" &
nginx_pid=$!
"$servers" "$dir/ca.pem" >"$dir/servers.txt" &
servers_pid=$!
for _ in $(seq 50); do [ -s "$dir/servers.txt" ] && curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.2; done
read -r plain tls <"$dir/servers.txt"

previous=""
for count in "${counts[@]}"; do
  # The list and, per URL, the hops its chain must have.
  python3 - "$count" "$port" "$plain" "$tls" "$dir" <<'PY'
import sys
count, port, plain, tls, d = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
kinds = ["/endless-header", "/huge-line", "/drip", "/reset", "/silent", "/location-file", "/location-ipv6"]
with open(d + "/urls.txt", "w") as urls, open(d + "/expected.txt", "w") as expected:
    for k in range(count):
        slot = k % 1000
        if slot < 7:
            url, hops = f"{plain}{kinds[slot]}?{k}", 1 if kinds[slot].startswith("/location") else 0
        elif slot == 7:
            url, hops = f"{tls}/?{k}", 0
        elif k % 10 == 1:
            url, hops = f"http://127.0.0.1:{port}/r/{k}", 1
        elif k % 10 == 2:
            url, hops = f"http://127.0.0.1:{port}/rr/{k}", 2
        else:
            url, hops = f"http://127.0.0.1:{port}/p/{k}", 0
        urls.write(url + "\n")
        expected.write(f"{url} {hops}\n")
PY
  /usr/bin/time -v "$cli" --streams 200 --timeout 5 --ca-file "$dir/ca.pem" --report "$dir/out.trelvo" \
    "$dir/urls.txt" >/dev/null 2>"$dir/cli.txt" || { tail -5 "$dir/cli.txt" >&2; exit 1; }
  rss=$(awk '/Maximum resident set size/ {print $6}' "$dir/cli.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$dir/cli.txt")
  python3 - "$dir" "$count" "$rss" "$wall" "$previous" <<'PY'
import collections, sys
d, count, rss, wall, previous = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
lines = open(d + "/out.trelvo", "rb").read().split(b"\r\n")[:-1]
rows = [lines[i:i + 15] for i in range(0, len(lines) - len(lines) % 15, 15)]
origins = collections.Counter()
chain_of, hops = {}, collections.Counter()
for row in rows:
    url, chain, is_redirect = row[0].decode(), int(row[11]), row[14] == b"True"
    if is_redirect:
        hops[chain] += 1
    else:
        origins[url] += 1
        chain_of[url] = chain
expected = dict(line.rsplit(" ", 1) for line in open(d + "/expected.txt").read().splitlines())
twice = [u for u, n in origins.items() if n != 1]
missing = [u for u in expected if u not in origins]
wrong_hops = [u for u, n in expected.items() if u in chain_of and hops[chain_of[u]] != int(n)]
print(f"{count} URLs: {len(rows)} rows, {len(origins)} origins, {sum(hops.values())} hops, "
      f"peak {rss // 1024} MB, {wall} wall; origins twice {len(twice)}, missing {len(missing)}, "
      f"chains with wrong hops {len(wrong_hops)}")
for name, bad in (("twice", twice), ("missing", missing), ("wrong hops", wrong_hops)):
    for u in bad[:5]:
        print(f"  {name}: {u}")
# The bytes of the rows' texts, as the program holds them (a stored
# "<headerline>" is the header's CR LF).
text = sum(sum(len(row[i]) for i in (0, 2, 3, 4, 5, 6, 7, 8, 12)) + len(row[1].replace(b"<headerline>", b"\r\n"))
           for row in rows)
report = sum(len(line) + 2 for line in lines)
print(f"  report {report / 2**20:.0f} MB; text a row {text / len(rows):.0f} bytes")
if previous:
    prev_rows, prev_rss, prev_text = map(int, previous.split(":"))
    span = len(rows) - prev_rows
    print(f"  memory a row between {prev_rows} and {len(rows)} rows: {(rss - prev_rss) * 1024 / span:.0f} bytes, "
          f"{((rss - prev_rss) * 1024 - (text - prev_text)) / span:.0f} beyond the row's text")
print(f"  memory a row overall: {rss * 1024 / len(rows):.0f} bytes")
with open(d + "/previous", "w") as f:
    f.write(f"{len(rows)}:{rss}:{text}")
sys.exit(1 if twice or missing or wrong_hops else 0)
PY
  previous=$(cat "$dir/previous")
done
