#!/bin/sh
# Builds the Debian package, unpacks it into a temporary root and runs the
# unpacked program: --version, and a run on a fresh copy of the demo board.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/package"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGUMBIT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/gumbit_*_*.deb)
echo "built $(basename "$deb")"
root=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/pkg"
for f in usr/bin/gumbit usr/share/man/man1/gumbit.1.gz usr/share/doc/gumbit/README.md; do
  [ -f "$root/pkg/$f" ] || { echo "package lacks $f" >&2; exit 1; }
done
"$root/pkg/usr/bin/gumbit" --version
mkdir "$root/board"
cp -R "$top/demo/board/." "$root/board/"
status=0
(cd "$root/board" && "$root/pkg/usr/bin/gumbit" >"$root/out.txt") || status=$?
if [ "$status" -ne 0 ] || ! grep -q "Killed 5 Messages from GumBits" "$root/out.txt"; then
  echo "demo run of the packaged program failed (exit $status):" >&2
  tr -d '\r' <"$root/out.txt" >&2
  exit 1
fi
echo "packaged program: demo run killed 5 messages"
