#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, every UB report fatal) into build/fuzz and
# runs each for SECONDS (default 10) on its seed corpus fuzz/corpus/<target>/.
# Grown corpora, crash inputs and logs go to a temporary directory, never
# into the tree; it is kept and named when a target fails. Exits non-zero
# when the build fails or any target crashes, leaks, hangs or fails a check.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#   FUZZ_PARALLEL=1  runs the targets at the same time (one core each)
#   FUZZ_KEEP=DIR    keeps the grown corpora and logs in DIR (created)
#   CXX=...          the clang++ to use (default clang++)
#
# The in-memory platform of the message-report target is the unit tests' own
# (tests/memory_platform.h).
#
# Needs the Debian packages clang and libclang-rt-14-dev (clang's libFuzzer
# and sanitizer runtimes).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
[ $# -gt 0 ] && shift
all_targets="control_file state_file number_parse format_single name_matcher message_report"
targets=${*:-$all_targets}
out="$top/build/fuzz"
cxx=${CXX:-clang++}

# The longest input worth trying per target: a few thousand bytes cover
# many lines, records, names and message chunks; a number needs few bytes;
# a float is four.
max_len() {
  case $1 in
    format_single) echo 4 ;;
    number_parse) echo 128 ;;
    *) echo 4096 ;;
  esac
}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found (install the Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi

flags="-std=c++17 -g -O1 -Wall -Wextra -fno-omit-frame-pointer
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I$top/src -I$top/fuzz -I$top/tests"
mkdir -p "$out/obj"

# The program's own sources, main() and the Win32 platform excepted,
# instrumented for coverage.
pids=""
objs=""
for src in $(cd "$top/src" && find . -name '*.cc' ! -path './run/main.cc' \
               ! -name 'win32_*' | sort); do
  obj="$out/obj/$(echo "$src" | sed 's|^\./||; s|/|_|g; s|\.cc$|.o|')"
  objs="$objs $obj"
  # shellcheck disable=SC2086
  $cxx $flags -fsanitize=fuzzer-no-link -c "$top/src/$src" -o "$obj" &
  pids="$pids $!"
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
[ $failed = 0 ] || { echo "fuzz.sh: building the sources failed" >&2; exit 1; }
rm -f "$out/libgumbit_fuzz.a"
# shellcheck disable=SC2086
ar rcs "$out/libgumbit_fuzz.a" $objs

pids=""
for t in $all_targets; do
  # shellcheck disable=SC2086
  $cxx $flags -fsanitize=fuzzer "$top/fuzz/${t}_fuzz.cc" "$out/libgumbit_fuzz.a" \
    -o "$out/${t}_fuzz" &
  pids="$pids $!"
done
# Every float pattern through the FormatSingle checks, without sanitizers.
$cxx -std=c++17 -O2 -Wall -Wextra -pthread -I"$top/src" -I"$top/fuzz" \
  "$top/fuzz/format_single_all.cc" "$top/src/text/numbers_and_times.cc" \
  "$top/src/dos/stop.cc" -o "$out/format_single_all" &
pids="$pids $!"
for pid in $pids; do wait "$pid" || failed=1; done
[ $failed = 0 ] || { echo "fuzz.sh: building the fuzz targets failed" >&2; exit 1; }

if [ -n "${FUZZ_KEEP:-}" ]; then
  mkdir -p "$FUZZ_KEEP"
  work=$(cd "$FUZZ_KEEP" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-fuzz.XXXXXX")
fi

run_target() {
  t=$1
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # New inputs land in the first corpus directory (the temporary one); the
  # seed corpus in the tree is only read.
  status=0
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "$out/${t}_fuzz" -max_total_time="$seconds" -timeout=10 \
      -max_len="$(max_len "$t")" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$top/fuzz/corpus/$t" \
      >"$dir/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  if [ "$status" = 0 ]; then
    echo "$t: ok, ${runs:-?} runs in ${seconds} s, corpus $(ls "$dir/corpus" | wc -l) new"
  else
    echo "$t: FAILED (exit $status); log $dir/log, inputs in $dir/artifacts/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*runtime error)' "$dir/log" | head -n 5
    return 1
  fi
}

failed=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=""
  for t in $targets; do
    run_target "$t" >"$work/$t.summary" 2>&1 &
    pids="$pids $!"
  done
  for pid in $pids; do wait "$pid" || failed=1; done
  for t in $targets; do cat "$work/$t.summary"; done
else
  for t in $targets; do run_target "$t" || failed=1; done
fi

if [ $failed = 0 ] && [ -z "${FUZZ_KEEP:-}" ]; then
  rm -rf "$work"
else
  echo "fuzz.sh: corpora and logs kept in $work"
fi
exit $failed
