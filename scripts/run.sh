#!/bin/sh
# Builds gumbit and runs it.
#   scripts/run.sh                 runs on a fresh copy of the bundled demo board
#   scripts/run.sh -C DIR [WORDS]  runs in DIR (a real board: Gumbit.Ctl lives there)
set -eu
usage="usage: scripts/run.sh [WORDS...]   or   scripts/run.sh -C DIR [WORDS...]"
if [ "${1:-}" = "-C" ] && { [ $# -lt 2 ] || [ ! -d "$2" ]; }; then
  if [ $# -lt 2 ]; then
    echo "scripts/run.sh: -C needs the board directory (the one holding Gumbit.Ctl)" >&2
  else
    echo "scripts/run.sh: $2: not a directory" >&2
  fi
  echo "$usage" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
# The program alone, without the tests: CMake and a C++ compiler are all it
# needs (no GoogleTest). Its own build directory leaves the test builds be.
cmake -S "$top" -B "$top/build/run" -DCMAKE_BUILD_TYPE=Release \
  -DGUMBIT_TESTS=OFF -DGUMBIT_SANITIZE=OFF >/dev/null
cmake --build "$top/build/run" -j "$(nproc 2>/dev/null || echo 2)" --target gumbit >/dev/null
bin="$top/build/run/gumbit"
if [ "${1:-}" = "-C" ]; then
  dir=$2; shift 2
  cd "$dir"
  exec "$bin" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-demo.XXXXXX")
cp -R "$top/demo/board/." "$work/"
echo "demo board copied to $work"
cd "$work"
status=0
"$bin" "$@" || status=$?
# The program leaves the cursor by its own line count; go below its output.
[ -t 1 ] && printf '\033[25;1H'
echo
echo "exit code $status; the board after the run is in $work"
exit $status
