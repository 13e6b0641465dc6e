#!/bin/bash
# The steps of packaging/install_test.sh inside the fresh Debian 12 root, as
# its first process (PID 1 of a namespace of its own): installs trelvo-cli
# ($1) alone and counts what it pulled, uses it as the user "tester" would;
# then installs the window's package trelvo ($2), uses both as tester and as
# root would, and purges them.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
cli_deb=$1
deb=$2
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
# Every installed package with its Installed-Size in KiB, sorted by name.
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Installed-Size}\n' | awk '$1 == "ii" {print $2, $3}' | sort; }

apt-get update -qq
# Downloads of versions the mirror no longer has leave the kept cache.
apt-get autoclean -qq
# python3 serves the local server; it is not what trelvo-cli pulls.
apt-get install -y -qq --no-install-recommends python3 >/tmp/apt.log 2>&1 ||
  { tail -30 /tmp/apt.log; fail "apt-get install python3"; }

# trelvo-cli alone, as a server or a CI job installs it: without Recommends
# the Depends the package tooling found must suffice, and none may be a GUI
# library.
installed_packages >/tmp/before.txt
apt-get install -y -qq --no-install-recommends "$cli_deb" >/tmp/apt.log 2>&1 ||
  { tail -30 /tmp/apt.log; fail "apt-get install $cli_deb"; }
installed_packages >/tmp/after.txt
pulled=$(comm -13 /tmp/before.txt /tmp/after.txt)
count=$(wc -l <<<"$pulled")
kib=$(awk '{sum += $2} END {print sum}' <<<"$pulled")
echo "trelvo-cli alone pulled $count packages, $((kib / 1024)) MB installed (itself included):"
awk '{print $1}' <<<"$pulled" | tr '\n' ' ' | fold -s -w 100 | sed 's/^/   /'
echo
gui=$(grep -E '^(libqt6(gui|widgets|opengl|xcbqpa)|libx11|libxcb|libgl[1x]|libegl|libopengl|qt6-qpa|libqt6keychain)' <<<"$pulled" || true)
[ -z "$gui" ] || fail "trelvo-cli pulled desktop packages: $gui"
for file in /usr/bin/trelvo-cli /usr/share/man/man1/trelvo-cli.1.gz /usr/share/bash-completion/completions/trelvo-cli \
  /usr/share/doc/trelvo-cli/copyright; do
  [ -e "$file" ] || fail "$file is missing"
done
[ ! -e /usr/bin/trelvo ] || fail "trelvo-cli brought the window"
pass "apt-get installed $(dpkg-query -W -f='${Package} ${Version}' trelvo-cli) alone: $count packages, $((kib / 1024)) MB, no GUI library"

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

# The window's package beside it.
apt-get install -y -qq --no-install-recommends "$deb" >/tmp/apt.log 2>&1 ||
  { tail -30 /tmp/apt.log; fail "apt-get install $deb"; }
pass "apt-get installed $(dpkg-query -W -f='${Package} ${Version}' trelvo) with its dependencies"
for file in /usr/bin/trelvo /usr/share/applications/example.trelvo.trelvo.desktop \
  /usr/share/icons/hicolor/scalable/apps/trelvo.svg /usr/share/icons/hicolor/48x48/apps/trelvo.png \
  /usr/share/metainfo/example.trelvo.trelvo.metainfo.xml /usr/share/doc/trelvo/guide.html \
  /usr/share/mime/packages/trelvo.xml /usr/share/man/man1/trelvo.1.gz; do
  [ -e "$file" ] || fail "$file is missing"
done
pass "program, menu entry, icon, metainfo, report type, guide and man page in place"
# Where shared-mime-info is installed its trigger has made the type known.
if command -v update-mime-database >/dev/null; then
  [ -e /usr/share/mime/application/x-trelvo-report.xml ] || fail "the report type is not in the MIME database"
  pass "the MIME database knows application/x-trelvo-report"
fi

settings_files=(settings.dat filter.dat addtoheader.txt settings2.dat connections.dat view.dat)
# The window as $1 (home $2) on the offscreen platform; SIGTERM closes it as
# its close button does once its handler is in place. It must leave its six
# settings files in $2/.config/trelvo/, owned by $1, and none in /usr/bin.
window_keeps_settings() {
  local user=$1 home=$2 status=0 name
  setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen trelvo 2>/tmp/window.err &
  window=$!  # setpriv and env exec, so this is trelvo's own
  waitfor catches_sigterm || { cat /tmp/window.err; fail "trelvo did not start as $user"; }
  kill -TERM "$window"
  wait "$window" || status=$?
  [ "$status" = 0 ] || { cat /tmp/window.err; fail "trelvo exited with $status after SIGTERM"; }
  for name in "${settings_files[@]}"; do
    [ -f "$home/.config/trelvo/$name" ] || fail "$home/.config/trelvo/$name is missing after the close"
    [ "$(stat -c %U "$home/.config/trelvo/$name")" = "$user" ] || fail "$name does not belong to $user"
  done
  [ -z "$(ls /usr/bin | grep -E '\.(dat|txt)$')" ] || fail "settings files were written into /usr/bin: $(ls /usr/bin | grep -E '\.(dat|txt)$')"
}
catches_sigterm() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$window/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}
window_keeps_settings tester "$home"
pass "trelvo started and closed as tester and left its six settings files in ~/.config/trelvo/"

# trelvo-cli reads the settings the window keeps.
sed -i '10s/^30/45/' "$home/.config/trelvo/settings.dat"
as_tester trelvo-cli "$home/urls.txt" 2>/tmp/cli2.err || { cat /tmp/cli2.err; fail "trelvo-cli exited with $?"; }
grep -q 'Timeout: 45sec' /tmp/cli2.err || fail "trelvo-cli did not read ~/.config/trelvo: $(head -1 /tmp/cli2.err)"
pass "trelvo-cli read the window's settings from ~/.config/trelvo/"

# Root may write /usr/bin, yet an installed program keeps root's settings in
# root's own folder too, and root's trelvo-cli reads them from there.
window_keeps_settings root /root
sed -i '10s/^30/50/' /root/.config/trelvo/settings.dat
env -i HOME=/root USER=root PATH=/usr/bin:/bin trelvo-cli "$home/urls.txt" 2>/tmp/cli3.err ||
  { cat /tmp/cli3.err; fail "root's trelvo-cli exited with $?"; }
grep -q 'Timeout: 50sec' /tmp/cli3.err || fail "root's trelvo-cli did not read /root/.config/trelvo: $(head -1 /tmp/cli3.err)"
pass "as root too: the settings in /root/.config/trelvo/, none in /usr/bin, and trelvo-cli read them"

# Both programs answer --version, and trelvo --help needs no display.
version=$(dpkg-query -W -f='${Version}' trelvo)
[ "$(trelvo-cli --version)" = "trelvo-cli $version" ] || fail "trelvo-cli --version: $(trelvo-cli --version 2>&1)"
[ "$(env -u QT_QPA_PLATFORM -u DISPLAY trelvo --version)" = "trelvo $version" ] || fail "trelvo --version"
env -u QT_QPA_PLATFORM -u DISPLAY trelvo --help | grep -q '^usage: trelvo' || fail "trelvo --help without a display"
pass "trelvo-cli --version and trelvo --version say $version; trelvo --help needs no display"

# Purged, nothing of either package is left in /usr.
installed=$(dpkg -L trelvo trelvo-cli | grep -v '^/usr$\|^/usr/[a-z]*$')
apt-get purge -y -qq trelvo trelvo-cli >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt-get purge trelvo trelvo-cli"; }
left=$(for file in $installed; do [ ! -f "$file" ] || echo "$file"; done; ls /usr/bin | grep -E '\.(dat|txt)$' || true)
[ -z "$left" ] || fail "left behind after the purge: $left"
pass "apt-get purge left nothing of trelvo and trelvo-cli in /usr"

echo "install test passed: all $checks checks"
