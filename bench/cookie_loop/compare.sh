#!/usr/bin/env bash
# bench/cookie_loop/compare.sh: a site's cookie wall (a 302 to itself that
# sets a cookie until the request carries it; cookie_wall_server.py on
# 127.0.0.1) as curl sees it with its cookie engine on (-b '') and off: with
# it, the page after one redirect; without, a loop until curl's limit of
# redirects. Then trelvo-cli, when it is built, on the same URL: without
# --chain-cookies, and with it when it knows the flag.
#   bench/cookie_loop/compare.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cli="${BUILD:-$root/build}/cli/trelvo-cli"
command -v curl >/dev/null || "$root/build.sh" install curl

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
python3 "$here/cookie_wall_server.py" >"$work/port" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
url="http://127.0.0.1:$(head -n1 "$work/port")/same"

format='%{http_code} %{num_redirects}\n'
# Prints the command line (its options as the first argument writes them),
# then what -w wrote, curl's own message and its exit status.
run_curl() {
  echo "\$ curl $1 -o /dev/null -w '%{http_code} %{num_redirects}\\n' $url"
  shift
  local status=0
  curl "$@" -o /dev/null -w "$format" "$url" 2>"$work/err" || status=$?
  cat "$work/err"
  echo "exit status $status"
}
echo "== curl with its cookie engine on (-b ''): the page after one redirect"
run_curl "-sS -L -b ''" -sS -L -b ""
echo "== curl without: a loop until its limit of redirects"
run_curl "-sS -L" -sS -L

# trelvo-cli's result for the URL: its status, final URL and redirects.
run_cli() {
  echo "\$ echo $url | trelvo-cli ${*:+$* }--csv out.csv -"
  echo "$url" | "$cli" "$@" --csv "$work/out.csv" - >/dev/null 2>&1 || true
  python3 -c 'import csv, sys
for row in csv.DictReader(open(sys.argv[1], newline="")):
    print("Status Code %s, Final URL %s, Redirects %s" % (row["Status Code"], row["Final URL"], row["Redirects"]))' "$work/out.csv"
}
if [ -x "$cli" ]; then
  echo "== trelvo-cli"
  run_cli
  if "$cli" --help 2>&1 | grep -q -- --chain-cookies; then
    echo "== trelvo-cli --chain-cookies"
    run_cli --chain-cookies
  fi
fi
