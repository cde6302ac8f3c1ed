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
for f in usr/bin/gumbit usr/share/man/man1/gumbit.1.gz usr/share/doc/gumbit/README.md \
         usr/share/doc/gumbit/copyright; do
  [ -f "$root/pkg/$f" ] || { echo "package lacks $f" >&2; exit 1; }
done
# The copyright file in Debian's machine-readable format, with the licence
# of LICENSE in it.
copyright=$root/pkg/usr/share/doc/gumbit/copyright
head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "copyright: no machine-readable Format line" >&2; exit 1; }
for line in 'Files: \*' 'Copyright: 2026 the gumbit developers' 'License: Expat'; do
  grep -qx "$line" "$copyright" || { echo "copyright lacks '$line'" >&2; exit 1; }
done
sed -n '/^Permission is hereby granted/,$p' "$top/LICENSE" |
  sed 's/^$/./; s/^/ /' >"$root/notice.want"
sed -n '/^ Permission is hereby granted/,$p' "$copyright" >"$root/notice.got"
cmp -s "$root/notice.want" "$root/notice.got" ||
  { echo "copyright: the licence text differs from LICENSE" >&2; exit 1; }
echo "copyright: machine-readable, Expat, the text of LICENSE"
# lintian, when installed, must find nothing wrong with the copyright file.
if command -v lintian >/dev/null 2>&1; then
  tags=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -i copyright || true)
  if [ -n "$tags" ]; then
    echo "lintian on the copyright file:" >&2
    echo "$tags" >&2
    exit 1
  fi
  echo "lintian: no copyright tags"
fi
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
