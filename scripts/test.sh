#!/bin/sh
# Builds gumbit twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both builds.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
for variant in plain asan; do
  dir="$top/build/$variant"
  sanitize=OFF
  [ "$variant" = asan ] && sanitize=ON
  cmake -S "$top" -B "$dir" -DGUMBIT_SANITIZE=$sanitize >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
done
