#!/bin/sh
# Builds gumbit.exe and the unit tests for 64-bit Windows with mingw-w64
# (GoogleTest from its sources in /usr/src/googletest) into build/win, then
# runs under wine: every unit and binary test (ctest), and the property test
# against gumbit.exe with fewer cases (PROPERTY_CASES, default 60).
#
#   scripts/test_windows.sh
#
# Needs the Debian packages g++-mingw-w64-x86-64-posix, wine64, googletest,
# cmake and python3. Wine keeps its own Windows tree (WINEPREFIX) in
# build/win/wine-prefix; the first run makes it, which takes a while.
#
# What wine does not show: the tests start gumbit.exe without a console, so
# the console's screen control and the key wait are not exercised here (by
# hand, in a terminal: wine64 gumbit.exe clears the screen, places the
# cursor and waits for a key after a stop); wine's files live on a Linux
# file system, so the letter case, the attributes and the sharing rules are
# wine's imitation of NTFS, and drives that are not ready or hold unknown
# media cannot be made (their Win32 codes are tested as a table).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/win"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
cases=${PROPERTY_CASES:-60}

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
if [ ! -x "$wine" ]; then
  echo "test_windows.sh: wine64 not found (install the Debian package wine64)" >&2
  exit 1
fi

# Line tables only (-g1) beside the usual optimisation: full debugging
# information makes the mingw-w64 build of the tests about half as long
# again, and a backtrace under wine needs no more than file and line.
cmake -S "$top" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DGUMBIT_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build" -j "$jobs"

export WINEPREFIX="${WINEPREFIX:-$build/wine-prefix}"
export WINEDEBUG=-all
# No offer to fetch the .NET and HTML runtimes while the tree is made.
export WINEDLLOVERRIDES="mscoree=;mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the wine tree (once)"
  mkdir -p "$WINEPREFIX"
  # Once in a while (seen on a loaded machine) wineboot gives up part-way
  # with exit code 53; a second try, with its server ended first, makes
  # the tree.
  if ! "$wine" wineboot -i >/dev/null 2>&1; then
    echo "== wineboot failed; ending its server and making the tree again"
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    "$wine" wineboot -i >/dev/null 2>&1
  fi
fi
# One wine server for all the runs (it would start anew for each), once the
# one of an earlier step has finished; ended on the way out. Its helper
# processes start with the first program and live as long as it does, so
# that first program gets no pipe they could hold open: output read from
# a pipe would never end.
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1

echo "== unit and binary tests under wine"
(cd "$build" && ctest --output-on-failure -j "$jobs")

echo "== property test under wine ($cases cases)"
runner="$build/gumbit-wine"
cat >"$runner" <<RUNNER
#!/bin/sh
exec "$wine" "$build/gumbit.exe" "\$@"
RUNNER
chmod +x "$runner"
python3 "$top/tests/property/property_test.py" "$runner" --cases "$cases" --windows
