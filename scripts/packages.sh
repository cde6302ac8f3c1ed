#!/bin/sh
# Builds the release packages into out/ and checks each:
#   gumbit_<version>_arm64.deb    Debian/Raspberry Pi OS, 64-bit ARM
#   gumbit_<version>_armhf.deb    Debian/Raspberry Pi OS, 32-bit ARM
#   (the Windows zip: see the marked place below)
#
#   scripts/packages.sh              every package
#   scripts/packages.sh arm64 armhf  only those
#
# The Debian package of this machine's own architecture is built and checked
# by scripts/package_check.sh.
#
# Each ARM package is cross-built (cmake/toolchains/, Release, no tests) and
# then checked: its control fields (architecture, Depends), its files, that
# the program needs no library but the C library of the version the package
# depends on, and a run of the packaged program under qemu-user on a fresh
# copy of the demo board. Needs the packages of scripts/test_cross.sh and
# dpkg-dev (dpkg-deb); qemu-user for the demo run.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/out"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=${*:-arm64 armhf}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/gumbit-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "packages.sh: $*" >&2; exit 1; }

# The highest version among the versioned symbols a program takes from the
# C library (GLIBC_2.34 and so on).
glibc_needed() {
  "$1-objdump" -T "$2" | sed -n 's/.*(GLIBC_\([0-9.]*\)).*/\1/p' | sort -u -V | tail -n 1
}

# Runs the packaged program on a fresh copy of the demo board.
demo_run() {
  arch=$1 triplet=$2 qemu=$3 root=$4
  mkdir "$root/board"
  cp -R "$top/demo/board/." "$root/board/"
  status=0
  (cd "$root/board" && "$qemu" -L "/usr/$triplet" "$root/pkg/usr/bin/gumbit" \
     >"$root/out.txt") || status=$?
  if [ "$status" -ne 0 ] || ! grep -q "Killed 5 Messages from GumBits" "$root/out.txt"; then
    tr -d '\r' <"$root/out.txt" >&2
    fail "$arch: demo run of the packaged program failed (exit $status)"
  fi
  echo "$arch: packaged program under $qemu: demo run killed 5 messages"
}

deb_package() {
  arch=$1
  case $arch in
    arm64) triplet=aarch64-linux-gnu; qemu="qemu-aarch64" ;;
    armhf) triplet=arm-linux-gnueabihf; qemu="qemu-arm" ;;
  esac
  command -v "$triplet-g++" >/dev/null 2>&1 ||
    fail "$triplet-g++ not found (package g++-$triplet)"
  build="$top/build/package-$arch"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGUMBIT_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triplet.cmake" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  rm -f "$build"/gumbit_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/gumbit_*_"$arch".deb 2>/dev/null) ||
    fail "$arch: cpack wrote no gumbit_*_$arch.deb"
  cp "$deb" "$out/"
  deb="$out/$(basename "$deb")"

  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
    fail "$arch: the package says Architecture: $(dpkg-deb -f "$deb" Architecture)"
  depends=$(dpkg-deb -f "$deb" Depends)
  root="$work/$arch"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root/pkg"
  for f in usr/bin/gumbit usr/share/man/man1/gumbit.1.gz usr/share/doc/gumbit/README.md; do
    [ -f "$root/pkg/$f" ] || fail "$arch: the package lacks $f"
  done
  bin="$root/pkg/usr/bin/gumbit"
  file -b "$bin" | grep -q "ARM" || fail "$arch: usr/bin/gumbit is $(file -b "$bin")"

  # Everything the program loads must be the C library's (libc, libm, the
  # dynamic loader): libstdc++ and libgcc are linked in.
  needed=$("$triplet-readelf" -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
  for lib in $needed; do
    case $lib in
      libc.so.*|libm.so.*|ld-linux*) ;;
      *) fail "$arch: the program needs $lib, which the package does not depend on" ;;
    esac
  done
  wanted=$(glibc_needed "$triplet" "$bin")
  declared=$(printf '%s\n' "$depends" | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
  [ -n "$declared" ] || fail "$arch: Depends '$depends' names no libc6 version"
  [ "$(printf '%s\n%s\n' "$wanted" "$declared" | sort -V | tail -n 1)" = "$declared" ] ||
    fail "$arch: the program uses GLIBC_$wanted symbols, the package depends on libc6 (>= $declared): raise GUMBIT_DEB_LIBC_VERSION in cmake/packaging.cmake"
  echo "built $(basename "$deb"): Depends: $depends (the program needs NEEDED $needed, GLIBC_$wanted)"

  if command -v "$qemu" >/dev/null 2>&1; then
    demo_run "$arch" "$triplet" "$qemu" "$root"
  else
    echo "$arch: $qemu not found (package qemu-user); demo run skipped"
  fi
}

for target in $targets; do
  case $target in
    arm64|armhf) deb_package "$target" ;;
    # ---- Windows zip (gumbit.exe, README, licence, demo board) ----------
    # The Windows build adds its step here, as the target "windows", and
    # adds "windows" to the default list of targets above.
    # ---------------------------------------------------------------------
    *) fail "unknown package $target (arm64, armhf)" ;;
  esac
done
echo "packages in $out:"
ls -1 "$out"
