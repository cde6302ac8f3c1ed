#!/bin/sh
# Checks the Debian package of this machine's architecture as a user gets
# it: the package test of debian/tests (autopkgtest) installs it and runs
# the installed gumbit on copies of the demo board; before that, the
# copyright file against LICENSE and the nightly example against the guide.
#
#   scripts/package_check.sh        the package in out/ (scripts/packages.sh
#                                   builds it first when it is missing)
#
# autopkgtest runs with the null virtualisation server: on this machine,
# as root (or through sudo), installing the package for the test and
# removing it again afterwards unless it was installed before. Needs
# autopkgtest and the packages of scripts/packages.sh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/out"
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
deb="$out/gumbit_${version}_$arch.deb"
dsc="$out/gumbit_$version.dsc"
fail() { echo "package_check.sh: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -f "$deb" ] || [ ! -f "$dsc" ]; then
  "$top/scripts/packages.sh" "$arch"
fi

# The copyright file in Debian's machine-readable format, with the licence
# of LICENSE in it, in the tree and in the package.
dpkg-deb -x "$deb" "$work/pkg"
installed=$work/pkg/usr/share/doc/gumbit/copyright
cmp -s "$top/debian/copyright" "$installed" ||
  fail "the package's copyright file is not debian/copyright"
copyright=$top/debian/copyright
head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "debian/copyright: no machine-readable Format line"
for line in 'Files: \*' 'Copyright: 2026 the gumbit developers' 'License: Expat'; do
  grep -qx "$line" "$copyright" || fail "debian/copyright lacks '$line'"
done
sed -n '/^Permission is hereby granted/,$p' "$top/LICENSE" |
  sed 's/^$/./; s/^/ /' >"$work/notice.want"
sed -n '/^ Permission is hereby granted/,$p' "$copyright" >"$work/notice.got"
cmp -s "$work/notice.want" "$work/notice.got" ||
  fail "debian/copyright: the licence text differs from LICENSE"
echo "copyright: machine-readable, Expat, the text of LICENSE"

# The nightly script among the examples is the one the guide shows.
awk '/^## A nightly job/ { n = 1 } n && /^```sh$/ { p = 1; next } p && /^```$/ { exit } p' \
  "$top/README.md" >"$work/nightly.want"
if [ -s "$work/nightly.want" ]; then
  cmp -s "$work/nightly.want" "$work/pkg/usr/share/doc/gumbit/examples/gumbit-nightly" ||
    { diff -u "$work/nightly.want" "$work/pkg/usr/share/doc/gumbit/examples/gumbit-nightly" >&2 || true
      fail "debian/examples/gumbit-nightly is not the script of README.md's 'A nightly job'"; }
  echo "examples: gumbit-nightly is the guide's nightly script"
fi

command -v autopkgtest >/dev/null 2>&1 || fail "autopkgtest not found (package autopkgtest)"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
was_installed=$(dpkg-query -W -f '${Status}' gumbit 2>/dev/null | grep -c ' installed$' || true)
status=0
log="$top/build/autopkgtest.log"
mkdir -p "$top/build"
$sudo autopkgtest --output-dir "$work/autopkgtest" "$deb" "$dsc" -- null \
  >"$log" 2>&1 || status=$?
echo "autopkgtest $(basename "$deb") $(basename "$dsc") -- null (log: $log); demo-board said:"
sed 's/^/  /' "$work/autopkgtest/demo-board-stdout" 2>/dev/null || true
if [ "$was_installed" = 0 ]; then
  $sudo dpkg -r gumbit >/dev/null
fi
summary=$(cat "$work/autopkgtest/summary" 2>/dev/null || true)
echo "autopkgtest summary: $summary"
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  fail "autopkgtest failed (exit $status)"
fi
echo "package test: demo-board passed"
