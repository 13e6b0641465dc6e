#!/bin/bash
# The steps of packaging/install_test.sh inside the fresh Debian 12 root, as
# its first process (PID 1 of a namespace of its own): installs the package
# given as $1, then uses it as the user "tester" would.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
deb=$1
checks=0
pass() {
  checks=$((checks + 1))
  echo "ok: $*"
}
fail() {
  echo "FAILED: $*"
  exit 1
}
# A bounded wait for a condition (a guard against hanging, not a measure).
waitfor() {
  for _ in $(seq 600); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

apt-get update -qq
# Without Recommends: the Depends found by the package tooling must suffice.
apt-get install -y -qq --no-install-recommends "$deb" python3 >/tmp/apt.log 2>&1 ||
  { tail -30 /tmp/apt.log; fail "apt-get install $deb"; }
pass "apt-get installed $(dpkg-query -W -f='${Package} ${Version}' trelvo) with its dependencies"
for file in /usr/bin/trelvo /usr/bin/trelvo-cli /usr/share/applications/example.trelvo.trelvo.desktop \
  /usr/share/icons/hicolor/scalable/apps/trelvo.svg /usr/share/icons/hicolor/48x48/apps/trelvo.png \
  /usr/share/metainfo/example.trelvo.trelvo.metainfo.xml /usr/share/doc/trelvo/guide.html \
  /usr/share/man/man1/trelvo-cli.1.gz; do
  [ -e "$file" ] || fail "$file is missing"
done
pass "programs, menu entry, icon, metainfo, guide and man page in place"

useradd --create-home --shell /bin/bash tester
home=/home/tester
as_tester() { setpriv --reuid=tester --regid=tester --init-groups env -i HOME=$home USER=tester PATH=/usr/bin:/bin "$@"; }

# A local server: a page, a redirect to it, a missing page.
cat >/tmp/server.py <<'PY'
import http.server, os, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/moved":
            self.send_response(301)
            self.send_header("Location", "/page")
        else:
            self.send_response(200 if self.path == "/page" else 404)
            self.send_header("Content-Type", "text/html")
        self.end_headers()
    do_HEAD = do_GET
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.server_port))
os.rename(sys.argv[1] + ".new", sys.argv[1])
server.serve_forever()
PY
python3 /tmp/server.py /tmp/port &
waitfor '[ -s /tmp/port ]' || fail "the local server did not start"
base="http://127.0.0.1:$(cat /tmp/port)"
printf '%s\n' "$base/page" "$base/moved" "$base/missing" >"$home/urls.txt"
chown tester: "$home/urls.txt"

as_tester trelvo-cli --csv "$home/out.csv" --redirects-csv "$home/redirects.csv" "$home/urls.txt" \
  2>/tmp/cli1.err || { cat /tmp/cli1.err; fail "trelvo-cli exited with $?"; }
[ "$(grep -c '^"http://' "$home/out.csv")" = 3 ] || fail "out.csv has not the 3 URLs: $(cat "$home/out.csv")"
grep -q '"301"' "$home/redirects.csv" && grep -q '"404"' "$home/out.csv" ||
  fail "the redirect or the missing page is not recorded"
grep -q 'Timeout: 30sec' /tmp/cli1.err || fail "trelvo-cli did not start from the defaults: $(cat /tmp/cli1.err)"
[ ! -e "$home/.config/trelvo" ] || fail "trelvo-cli created the settings folder; it only reads it"
pass "trelvo-cli checked the list against the local server as tester: 3 URLs, the redirect hop, the 404"

# The window, as tester, on the offscreen platform; SIGTERM closes it as its
# close button does once its handler is in place.
setpriv --reuid=tester --regid=tester --init-groups \
  env -i HOME=$home USER=tester PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen trelvo 2>/tmp/window.err &
window=$!  # setpriv and env exec, so this is trelvo's own
catches_sigterm() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$window/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}
waitfor catches_sigterm || { cat /tmp/window.err; fail "trelvo did not start"; }
pass "trelvo started as tester on the offscreen platform"
kill -TERM "$window"
status=0
wait "$window" || status=$?
[ "$status" = 0 ] || { cat /tmp/window.err; fail "trelvo exited with $status after SIGTERM"; }
for name in settings.dat filter.dat addtoheader.txt settings2.dat; do
  [ -f "$home/.config/trelvo/$name" ] || fail "$home/.config/trelvo/$name is missing after the close"
  [ "$(stat -c %U "$home/.config/trelvo/$name")" = tester ] || fail "$name does not belong to tester"
done
[ -z "$(ls /usr/bin | grep -E '\.(dat|txt)$')" ] || fail "settings files were written into /usr/bin"
pass "trelvo closed and left its four settings files in ~/.config/trelvo/"

# trelvo-cli reads the settings the window keeps.
sed -i '10s/^30/45/' "$home/.config/trelvo/settings.dat"
as_tester trelvo-cli "$home/urls.txt" 2>/tmp/cli2.err || { cat /tmp/cli2.err; fail "trelvo-cli exited with $?"; }
grep -q 'Timeout: 45sec' /tmp/cli2.err || fail "trelvo-cli did not read ~/.config/trelvo: $(head -1 /tmp/cli2.err)"
pass "trelvo-cli read the window's settings from ~/.config/trelvo/"

echo "install test passed: all $checks checks"
