# Sourced by bench/kill_resume and bench/journal: a generated list of
# $count URLs served by a local nginx (one worker) on 127.0.0.1, as
# bench/window serves it: by index i % 20, 0-1 answer 301 to a 200 URL of the
# list (every other 1 in two hops), 2 answers 404, the rest 200; one URL
# starts a loop of two. Sets $work (removed at exit) and $work/urls.txt.
missing=()
for tool in nginx:nginx-light python3:python3; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
ulimit -n 16384
work=$(mktemp -d)
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
awk -v n="$count" -v base="http://127.0.0.1:$port" 'BEGIN {
  for (i = 0; i < n; i++) {
    k = i % 20
    if (k == 0) print base "/r/" i
    else if (k == 1 && i % 40 == 1) print base "/r2/" i
    else if (k == 1) print base "/r/" i
    else if (k == 2) print base "/n/" i
    else print base "/p/" i
  }
  print base "/loop/a"
}' > "$work/urls.txt"
awk -v n="$count" 'BEGIN {
  for (i = 0; i < n; i++) {
    k = i % 20
    if (k == 0 || k == 1) print "/r/" i " /p/" i + 5 ";"
    if (k == 1 && i % 40 == 1) print "/r2/" i " /r/" i - 1 ";"
  }
  print "/loop/a /loop/b;"
  print "/loop/b /loop/a;"
}' > "$work/redirects.map"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log crit;
events { worker_connections 8192; }
http {
  access_log off;
  map_hash_bucket_size 128;
  map_hash_max_size 262144;
  map \$uri \$target { default /p/0; include $work/redirects.map; }
  server {
    listen 127.0.0.1:$port backlog=4096;
    location /r { return 301 http://\$http_host\$target; }
    location /loop/ { return 301 http://\$http_host\$target; }
    location /n/ { return 404; }
    location / { default_type text/html; return 200 "ok\n"; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -e "$work/error.log"
sleep 0.3
