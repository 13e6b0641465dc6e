#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs them one after another,
# each from its seed corpus (testing/fuzz_corpus/<target>) plus what earlier
# runs found (build-fuzz/corpus/<target>).
#
# usage: testing/fuzz.sh [seconds per target (600)] [target ...]
# Targets: csv_cells html_links xml_texts report_file settings_files
#          response_recording url_reference request_text response_header body_drain
#          cookie_jar connect_tunnel socks5_handshake page_head (all of them by default).
# A crash, leak, hang (-timeout) or memory over the bound (-rss_limit_mb)
# leaves its input in build-fuzz/findings/<target>/ and fails the script.
#
# Needs only the README's set-up: clang and its libFuzzer and sanitizer
# runtimes (Debian's clang and libclang-rt-dev) are installed when missing,
# and ccache is used when it is there, the build going without it otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."

./build.sh install clang libclang-rt-dev || exit 1
# An empty launcher also clears one that an earlier configuration recorded.
launcher=""
if command -v ccache >/dev/null; then
  launcher=ccache
else
  echo "fuzz.sh: no ccache, building without it" >&2
fi
seconds=${1:-600}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(csv_cells html_links xml_texts report_file settings_files response_recording url_reference request_text response_header
           body_drain cookie_jar connect_tunnel socks5_handshake page_head)
fi
build=build-fuzz
# The report and settings targets go through real files; on tmpfs a file's
# sync costs nothing, so they run at thousands of inputs a second.
[ -d /dev/shm ] && export TMPDIR=/dev/shm

# CMake answers a cache made with another clang++ by dropping the cache and
# the options given with it (TRELVO_FUZZ among them): start afresh instead.
compiler=$(command -v clang++)
if [ -f "$build/CMakeCache.txt" ] && ! grep -qxF "CMAKE_CXX_COMPILER:STRING=$compiler" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DTRELVO_FUZZ=ON >/dev/null || exit 1
available=()
for t in "${targets[@]}"; do
  if ninja -C "$build" -t query "fuzz_$t" >/dev/null 2>&1; then
    available+=("$t")
  else
    echo "fuzz.sh: no target fuzz_$t in this tree, skipped" >&2
  fi
done
if ((${#available[@]} == 0)); then
  echo "fuzz.sh: no fuzz target to run" >&2
  exit 1
fi
nice -n 19 cmake --build "$build" --target "${available[@]/#/fuzz_}" || exit 1

failed=()
for t in "${available[@]}"; do
  binary=$(find "$build" -type f -name "fuzz_$t" -perm -u+x | head -n1)
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings" "$build/logs"
  echo "== fuzz_$t for ${seconds}s" >&2
  ASAN_OPTIONS=quarantine_size_mb=64 nice -n 19 "$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "testing/fuzz_corpus/$t" >"$build/logs/$t.log" 2>&1
  status=$?
  grep -E '^stat::number_of_executed_units|^Done|^#[0-9]+.*DONE' "$build/logs/$t.log" >&2
  if ((status != 0)); then
    failed+=("$t")
    grep -E 'ERROR|SUMMARY|Test unit written' "$build/logs/$t.log" >&2
  fi
done
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in ${failed[*]} (see $build/findings and $build/logs)" >&2
  exit 1
fi
echo "fuzz.sh: no findings" >&2
