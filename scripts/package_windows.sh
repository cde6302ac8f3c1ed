#!/bin/sh
# Builds the Windows zip: a Release gumbit.exe made with mingw-w64 (one
# static program, no DLL beside it), the Windows guide docs/README-Windows.txt,
# the full guide README.md, the licence as LICENSE.txt, and the demo board,
# all in one folder:
#
#   gumbit-<version>-windows-x86_64.zip
#     gumbit-<version>-windows-x86_64/gumbit.exe
#                                     README-Windows.txt   (CR LF line ends)
#                                     README.md
#                                     LICENSE.txt          (CR LF line ends)
#                                     demo/board/Gumbit.Ctl, demo/board/areas/...
#
#   scripts/package_windows.sh [OUTDIR]     (default build/package-windows)
#
# The zip is the same on every build of the same commit: its entries are
# sorted and dated by the last commit. When wine64 is installed, the
# packaged program is then run under wine on a copy of the demo board.
#
# Needs the Debian packages g++-mingw-w64-x86-64-posix, cmake and zip
# (unzip and wine64 for the check).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/package-windows}
build="$top/build/win-release"
mkdir -p "$out"
out=$(cd "$out" && pwd)

cmake -S "$top" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DGUMBIT_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
  >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target gumbit >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="gumbit-$version-windows-x86_64"

stage=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-zip.XXXXXX")
trap 'rm -rf "$stage"' EXIT
dir="$stage/$name"
mkdir -p "$dir/demo"
cp "$build/gumbit.exe" "$dir/"  # stripped by the linker (strip would date it)
cp "$top/README.md" "$dir/"
# The texts a Windows user opens first end their lines in CR LF, as every
# Windows editor shows them.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$top/docs/README-Windows.txt" "$dir/README-Windows.txt"
crlf "$top/LICENSE" "$dir/LICENSE.txt"
cp -R "$top/demo/board" "$dir/demo/board"
# Entries dated by the last commit (or a fixed day outside a git tree).
stamp=$(git -C "$top" log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null ||
        echo 202601010000.00)
find "$stage" -exec touch -h -t "$stamp" {} +
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$out/$name.zip")
echo "built $out/$name.zip"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ -x "$wine" ] && command -v unzip >/dev/null 2>&1; then
  check="$stage/check"
  mkdir -p "$check"
  unzip -q "$out/$name.zip" -d "$check"
  board="$check/$name/demo/board"
  export WINEPREFIX="${WINEPREFIX:-$top/build/win/wine-prefix}" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  mkdir -p "$WINEPREFIX"
  status=0
  (cd "$board" && "$wine" "$check/$name/gumbit.exe" </dev/null >"$check/out.txt" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ] || ! grep -q "Killed 5 Messages from GumBits" "$check/out.txt"; then
    echo "demo run of the packaged gumbit.exe failed (exit $status):" >&2
    tr -d '\r' <"$check/out.txt" >&2
    exit 1
  fi
  echo "packaged gumbit.exe under wine: demo run killed 5 messages"
fi

# The Windows texts: every line ends in CR LF.
if command -v unzip >/dev/null 2>&1; then
  for f in README-Windows.txt LICENSE.txt; do
    bare=$(unzip -p "$out/$name.zip" "$name/$f" | sed -n '/\r$/!p' | wc -l)
    if [ "$bare" -ne 0 ]; then
      echo "$f in the zip: $bare lines do not end in CR LF" >&2
      exit 1
    fi
  done
  echo "README-Windows.txt and LICENSE.txt: CR LF line ends"
fi
