#!/bin/sh
# Static checks of src/: cppcheck, then clang-tidy with the checks listed in
# .clang-tidy (compile commands from a CMake configure into build/lint).
# Exits non-zero on any finding of either tool.
#
# Needs the Debian packages cppcheck, clang-tidy and cmake.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
status=0

# cppcheck: errors (always on) plus
#   warning      suspicious code: uninitialised members, wrong printf
#                arguments, self-assignment, unchecked bounds;
#   performance  needless copies and inefficient container use;
#   portability  code whose meaning depends on the platform (shifts by the
#                type width, pointer and integer casts, 64-bit pitfalls).
# style is left out: it mostly asks for STL algorithms in place of short
# loops. Every source is checked once (no preprocessor configurations),
# with the project's include path; a finding fails the run.
echo "== cppcheck"
cppcheck --enable=warning,performance,portability --std=c++17 --language=c++ \
  --inline-suppr --error-exitcode=1 --quiet -j "$jobs" -I src \
  src || status=1

# clang-tidy on every translation unit of src/ (headers through them).
echo "== clang-tidy"
cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DGUMBIT_TESTS=OFF \
  >/dev/null
files=$(find "$top/src" -name '*.cc' | sort)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
out=$(mktemp "${TMPDIR:-/tmp}/gumbit-tidy.XXXXXX")
# shellcheck disable=SC2086
printf '%s\n' $files | xargs -P "$jobs" -n 1 "$tidy" -p build/lint --quiet \
  >"$out" 2>&1 || status=1
# clang-tidy prints a count of warnings per file on stderr even when clean;
# show only what it found.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$out" || true
rm -f "$out"

if [ $status = 0 ]; then echo "lint: clean"; else echo "lint: findings above"; fi
exit $status
