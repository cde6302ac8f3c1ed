#!/bin/sh
# Builds the release packages into out/ and checks each:
#   gumbit_<version>.dsc, gumbit_<version>.tar.xz   the Debian source package
#   gumbit_<version>_amd64.deb    Debian, the PC's package (this machine's
#                                 architecture), the tests run at build time
#   gumbit_<version>_arm64.deb    Debian/Raspberry Pi OS, 64-bit ARM
#   gumbit_<version>_armhf.deb    Debian/Raspberry Pi OS, 32-bit ARM
#   gumbit-dbgsym_<version>_<arch>.deb   the debugging symbols of each
#   gumbit-<version>-windows-x86_64.zip   64-bit Windows
#
#   scripts/packages.sh              every package
#   scripts/packages.sh amd64 arm64  only those (targets: Debian architectures
#                                    such as amd64, arm64, armhf; windows)
#
# Every Debian package comes from debian/ through dpkg-buildpackage, each in
# a fresh copy of the tree (the files git knows, edits included), so the
# tree itself gets no build files. The package of this machine's own
# architecture is built with the source package and runs the tests at build
# time (DEB_BUILD_OPTIONS=nocheck skips them); any other is cross-built,
# dpkg-buildpackage -a ARCH -Pcross,nocheck, with the toolchain file of
# cmake/toolchains/ that debian/rules picks.
#
# Each package is then checked: its control fields (architecture, Depends),
# its files, that a cross-built program needs no library but the C library
# (the C++ runtime is linked in), a run of the packaged program on a fresh
# copy of the demo board (under qemu-user for ARM), and lintian on it and on
# the source package: no error and no warning (informational tags are
# listed). The build logs are in build/package-<arch>.log.
#
# Needs cmake, debhelper, dpkg-dev, googletest, python3, lintian; for the
# ARM packages g++-aarch64-linux-gnu or g++-arm-linux-gnueabihf (which bring
# libc6-dev-arm64-cross or libc6-dev-armhf-cross), the target's libc6 for
# dpkg-shlibdeps (dpkg --add-architecture arm64; apt-get install
# libc6:arm64) and qemu-user for the demo run. The Windows zip is built and
# checked by scripts/package_windows.sh (mingw-w64; wine for its demo run).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/out"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build_arch=$(dpkg --print-architecture)
targets=${*:-$build_arch arm64 armhf windows}
mkdir -p "$out" "$top/build"
work=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Open to all: run as root, the tests start the built program as nobody.
chmod 755 "$work"

fail() { echo "packages.sh: $*" >&2; exit 1; }

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
project_version=$(sed -n 's/^project(gumbit VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$version" = "$project_version" ] ||
  fail "debian/changelog is at $version, CMakeLists.txt at $project_version: add a changelog entry (dch -v $project_version)"

# A fresh copy of the tree to build in: the files git knows (tracked, and
# new ones it does not ignore), else everything but the build output.
copy_tree() {
  dest=$1
  mkdir -p "$dest"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
       tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$dest"
  else
    (cd "$top" && tar --exclude=./.git --exclude='./build*' --exclude=./out -cf - .) |
      tar -xf - -C "$dest"
  fi
}

# lintian on one package: every tag is shown, an error or a warning fails.
lint() {
  status=0
  lintian --fail-on error,warning --display-info --pedantic --display-experimental \
    --tag-display-limit 0 "$1" >"$work/lintian.txt" 2>&1 || status=$?
  grep -v '^running with root privileges' "$work/lintian.txt" >"$work/tags.txt" || true
  if [ -s "$work/tags.txt" ]; then
    sed "s|^|  |" "$work/tags.txt"
  fi
  [ "$status" -eq 0 ] || fail "lintian: errors or warnings on $(basename "$1")"
  echo "lintian $(basename "$1"): no error, no warning$([ -s "$work/tags.txt" ] &&
    echo ", $(wc -l <"$work/tags.txt") other tag(s) above")"
}

# The highest version among the versioned symbols a program takes from the
# C library (GLIBC_2.34 and so on).
glibc_needed() {
  "$1objdump" -T "$2" | sed -n 's/.*(GLIBC_\([0-9.]*\)).*/\1/p' | sort -u -V | tail -n 1
}

# Runs the packaged program on a fresh copy of the demo board, the one the
# package holds among its examples.
demo_run() {
  arch=$1 root=$2
  shift 2
  cp -R "$root/pkg/usr/share/doc/gumbit/examples/board" "$root/board"
  status=0
  (cd "$root/board" && "$@" "$root/pkg/usr/bin/gumbit" </dev/null >"$root/out.txt") ||
    status=$?
  if [ "$status" -ne 0 ] || ! grep -q "Killed 5 Messages from GumBits" "$root/out.txt"; then
    tr -d '\r' <"$root/out.txt" >&2
    fail "$arch: demo run of the packaged program failed (exit $status)"
  fi
  echo "$arch: packaged program${1:+ ($*)}: demo run killed 5 messages"
}

deb_package() {
  arch=$1
  log="$top/build/package-$arch.log"
  src="$work/$arch/gumbit-$version"
  copy_tree "$src"
  started=$(date +%s)
  if [ "$arch" = "$build_arch" ]; then
    triplet="" emulator=""
    set -- -us -uc
  else
    case $arch in
      arm64) triplet=aarch64-linux-gnu; emulator=qemu-aarch64 ;;
      armhf) triplet=arm-linux-gnueabihf; emulator=qemu-arm ;;
      *) fail "no cross toolchain for $arch (arm64, armhf)" ;;
    esac
    command -v "$triplet-g++" >/dev/null 2>&1 ||
      fail "$triplet-g++ not found (package g++-$triplet)"
    dpkg-query -W -f '${Status}\n' "libc6:$arch" 2>/dev/null | grep -q ' installed$' ||
      fail "$arch: libc6:$arch is not installed, dpkg-shlibdeps needs it (dpkg --add-architecture $arch; apt-get update; apt-get install libc6:$arch)"
    set -- -us -uc -b -a "$arch" -Pcross,nocheck
  fi
  echo "$arch: dpkg-buildpackage $*"
  (cd "$src" && dpkg-buildpackage "$@" -J"$jobs") >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; fail "$arch: dpkg-buildpackage failed; the whole log is $log"; }
  tests=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no tests (nocheck)")
  echo "$arch: built in $(($(date +%s) - started)) s; $tests"
  for f in "$work/$arch"/*.deb "$work/$arch"/*.dsc "$work/$arch"/*.tar.*; do
    [ -f "$f" ] && cp "$f" "$out/"
  done
  deb="$out/gumbit_${version}_$arch.deb"
  [ -f "$deb" ] || fail "$arch: dpkg-buildpackage wrote no $(basename "$deb")"

  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
    fail "$arch: the package says Architecture: $(dpkg-deb -f "$deb" Architecture)"
  depends=$(dpkg-deb -f "$deb" Depends)
  root="$work/$arch/check"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root/pkg"
  for f in usr/bin/gumbit usr/share/man/man1/gumbit.1.gz usr/share/doc/gumbit/README.md.gz \
           usr/share/doc/gumbit/copyright usr/share/doc/gumbit/changelog.gz \
           usr/share/doc/gumbit/examples/board/Gumbit.Ctl \
           usr/share/doc/gumbit/examples/gumbit-nightly usr/share/doc/gumbit/examples/crontab \
           lib/systemd/system/gumbit@.service lib/systemd/system/gumbit@.timer; do
    [ -f "$root/pkg/$f" ] || fail "$arch: the package lacks $f"
  done
  # The nightly units are templates the sysop enables for a board: no
  # maintainer script may enable or start them.
  dpkg-deb -e "$deb" "$root/control"
  for f in "$root/control"/preinst "$root/control"/postinst "$root/control"/prerm "$root/control"/postrm; do
    [ ! -f "$f" ] || ! grep -q 'gumbit@' "$f" ||
      fail "$arch: $(basename "$f") acts on the gumbit@ units"
  done
  (cd "$root/pkg/usr/share/doc/gumbit/examples/board" && find . | LC_ALL=C sort) >"$root/board.got"
  (cd "$top/demo/board" && find . | LC_ALL=C sort) >"$root/board.want"
  cmp -s "$root/board.want" "$root/board.got" ||
    { diff "$root/board.want" "$root/board.got" >&2 || true; fail "$arch: the example board is not demo/board"; }
  bin="$root/pkg/usr/bin/gumbit"

  if [ -n "$triplet" ]; then
    file -b "$bin" | grep -q "ARM" || fail "$arch: usr/bin/gumbit is $(file -b "$bin")"
    # Everything the program loads must be the C library's (libc, libm, the
    # dynamic loader): libstdc++ and libgcc are linked in.
    needed=$("$triplet-readelf" -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
    for lib in $needed; do
      case $lib in
        libc.so.*|libm.so.*|ld-linux*) ;;
        *) fail "$arch: the program needs $lib: the C++ runtime is not linked in" ;;
      esac
    done
    declared=$(printf '%s\n' "$depends" | sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p')
    [ -n "$declared" ] || fail "$arch: Depends is '$depends', not libc6 alone"
    wanted=$(glibc_needed "$triplet-" "$bin")
    [ "$(printf '%s\n%s\n' "$wanted" "$declared" | sort -V | tail -n 1)" = "$declared" ] ||
      fail "$arch: the program uses GLIBC_$wanted symbols, the package depends on libc6 (>= $declared)"
    echo "$arch: Depends: $depends (the program needs NEEDED $needed, GLIBC_$wanted)"
    if command -v "$emulator" >/dev/null 2>&1; then
      # On one processor, so the program starts no thread: qemu-user 7.2
      # (Debian 12) on a recent kernel can hang creating a thread of a
      # dynamically linked program. The threads are tested under qemu by
      # scripts/test_cross.sh.
      demo_run "$arch" "$root" timeout 300 taskset -c 0 "$emulator" -L "/usr/$triplet"
    else
      echo "$arch: $emulator not found (package qemu-user); demo run skipped"
    fi
  else
    echo "$arch: Depends: $depends"
    demo_run "$arch" "$root"
  fi

  if command -v lintian >/dev/null 2>&1; then
    if [ "$arch" = "$build_arch" ]; then
      lint "$out/gumbit_$version.dsc"
    fi
    lint "$deb"
    if [ -f "$out/gumbit-dbgsym_${version}_$arch.deb" ]; then
      lint "$out/gumbit-dbgsym_${version}_$arch.deb"
    fi
  else
    echo "$arch: lintian not found (package lintian); not checked"
  fi
}

for target in $targets; do
  case $target in
    # The Windows zip (gumbit.exe, README, licence, demo board), built with
    # mingw-w64 and run on the demo board under wine.
    windows) "$top/scripts/package_windows.sh" "$out" ;;
    -*|*[!a-z0-9]*) fail "unknown package $target (amd64, arm64, armhf, windows)" ;;
    *) deb_package "$target" ;;
  esac
done
echo "packages in $out:"
ls -1 "$out"
