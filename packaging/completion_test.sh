#!/usr/bin/env bash
# The bash completion of trelvo-cli, sourced into a plain bash as bash-completion
# sources it, called as bash calls it (COMP_WORDS, COMP_CWORD) in a folder of
# sample files: option prefixes, classes after --fail-on, files by extension.
# And every option that trelvo-cli --help lists is offered, so a new option
# cannot be forgotten here.
#
#   packaging/completion_test.sh TRELVO_CLI
set -euo pipefail
completion=$(cd "$(dirname "$0")" && pwd)/completion/trelvo-cli
cli=$1
# shellcheck source=completion/trelvo-cli
source "$completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir lists "my dir"
touch urls.txt URLS.CSV page.html map.xml old.trelvo new.trelvo notes.md key.pem "my dir/x.txt" lists/a.txt scan.journal

failures=0
# Completes the words (the last is the one being completed) and prints the
# candidates sorted, one a line.
complete_words() {
  COMP_WORDS=(trelvo-cli "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _trelvo_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
# Checks the candidates for the words given (the last is the one being
# completed, as typed): expected blank-separated, sorted.
check() {
  local expected=$1 got
  shift
  got=$(complete_words "$@" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "FAILED: trelvo-cli $*<TAB> gives [$got], expected [$expected]"
    failures=$((failures + 1))
  fi
}
check '--recheck --recheck-429 --redirects-csv --refresh-max-delay --report --resume --retry-after' --re
check '2xx 3xx 4xx 5xx canonical-elsewhere cert-expiring: failed loop noindex other timeout' --fail-on ''
check '4xx,timeout' --fail-on 4xx,t
check '5xx,failed,canonical-elsewhere 5xx,failed,cert-expiring:' --fail-on 5xx,failed,c
check '' --fail-on x
check '1.0 1.1' --http-version ''
check '' --timeout ''
# The source: URL lists and reports (either case), and folders.
check 'urls.txt' u
check 'URLS.CSV' U
check 'map.xml my dir' m
check 'my dir/x.txt' 'my\ dir/'
check 'my dir/x.txt' '"my dir/'
check 'lists' --streams 10 l
# Output files: any name.
check 'new.trelvo notes.md' --csv n
# Reports only, for the options that take them and after them.
check 'lists my dir new.trelvo old.trelvo' --compare ''
check 'new.trelvo' --compare old.trelvo n
check 'lists my dir new.trelvo old.trelvo' --merge out.trelvo ''
check 'old.trelvo' --recheck o
check 'URLS.CSV' --expect U
check 'key.pem' --ca-file k
check 'scan.journal' --resume s
check 'lists my dir' --settings-dir ''

# Every option of the usage text is offered after "--".
offered=$(complete_words -- | tr '\n' ' ')
for option in $("$cli" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
  if [[ " $offered" != *" $option "* ]]; then
    echo "FAILED: trelvo-cli --help lists $option, which the completion does not offer"
    failures=$((failures + 1))
  fi
done

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "completion: all cases as expected"
