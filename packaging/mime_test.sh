#!/usr/bin/env bash
# The report's file type as the desktop sees it: packaging/trelvo-mime.xml
# compiled by update-mime-database beside the system's types in a folder of
# the test's own, and files asked for their type through GIO, as file
# managers ask. Reports are known by their name and, without it, by their
# first lines; URL lists, which start with a URL too, stay text.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/files"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/share/mime/packages/"
cp "$here/trelvo-mime.xml" "$work/share/mime/packages/trelvo.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1
export XDG_DATA_DIRS=$work/share XDG_DATA_HOME=$work/none
cd "$work/files"

# One row of a report, fifteen CR LF lines: URL, header, reason, type, final
# URL, next URL, host, document, protocol, status, size, chain id, redirects,
# response time, whether it is a redirect hop.
row() {
  printf '%s\r\n' "$1" "$2" "$3" text/html Original "" 127.0.0.1 / http "$4" 512 "$5" 0 0.25 False
}
answered=$(row http://a.example/ 'HTTP/1.1 200 OK<headerline>Server: x<headerline>' OK 200 1)
refused=$(row https://b.example/ '' 'Connection refused (Error #111)' 404 2)
printf '%s' "$answered$refused" >week-51.trelvo
printf '%s' "$answered" >answered-first
printf '%s' "$refused$answered" >refused-first
printf '\xef\xbb\xbf%s' "$answered" >with-bom
printf '%s' "$answered" >REPORT.TRELVO
printf 'http://a.example/\r\nhttps://b.example/False\r\nhttp://c.example/\r\n' >urls
printf 'http://a.example/\nhttp://b.example/\n' >urls.txt
printf 'http://a.example/<headerline>\n' >odd.txt

failures=0
while read -r file expected; do
  got=$(gio info -a standard::content-type "$file" | awk '/content-type:/ {print $2}')
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $file is $got, expected $expected"
    failures=$((failures + 1))
  fi
done <<'CASES'
week-51.trelvo application/x-trelvo-report
answered-first application/x-trelvo-report
refused-first application/x-trelvo-report
with-bom application/x-trelvo-report
REPORT.TRELVO application/x-trelvo-report
urls text/plain
urls.txt text/plain
odd.txt text/plain
CASES


if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "mime: every file has its expected type"
