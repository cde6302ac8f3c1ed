#!/bin/sh
# Cross-builds gumbit and its tests for ARM Linux and runs the whole suite
# under qemu-user: the unit tests, the binary tests, the end-to-end scripts,
# the property test (60 cases instead of 300), the kill and huge-input tests.
#
#   scripts/test_cross.sh arm64     64-bit ARM (aarch64-linux-gnu)
#   scripts/test_cross.sh armhf     32-bit ARM, hard float (arm-linux-gnueabihf)
#   scripts/test_cross.sh armhf --build-only
#
# Needs the Debian packages cmake, g++-aarch64-linux-gnu or
# g++-arm-linux-gnueabihf, libc6-dev-arm64-cross or libc6-dev-armhf-cross,
# qemu-user and googletest (its sources, /usr/src/googletest, are built with
# the cross compiler in the build tree). No binfmt registration is needed:
# the tests start every target program through qemu with the target's
# libraries. The build lives in build/ARCH.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: test_cross.sh arm64|armhf [--build-only]}
mode=${2:-}
case $arch in
  arm64) triplet=aarch64-linux-gnu; qemu="qemu-aarch64" ;;
  armhf) triplet=arm-linux-gnueabihf; qemu="qemu-arm" ;;
  *) echo "test_cross.sh: unknown architecture $arch (arm64 or armhf)" >&2; exit 2 ;;
esac
gtest=${GUMBIT_GTEST_SOURCE:-/usr/src/googletest}
for tool in "$triplet-g++" "$qemu" cmake; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "test_cross.sh: $tool not found (see the packages listed in $0)" >&2; exit 2; }
done
[ -f "$gtest/CMakeLists.txt" ] ||
  { echo "test_cross.sh: no GoogleTest sources in $gtest (package googletest)" >&2; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
dir="$top/build/$arch"

start=$(date +%s)
cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triplet.cmake" \
  -DGUMBIT_GTEST_SOURCE="$gtest" -DGUMBIT_SANITIZE=OFF -DGUMBIT_FULLY_STATIC=ON >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
built=$(date +%s)
echo "$arch: built in $((built - start)) s ($(file -b "$dir/gumbit" | cut -d, -f1-2))"
[ "$mode" = --build-only ] && exit 0

status=0
(cd "$dir" && ctest --output-on-failure -j "$jobs") >"$dir/ctest.log" 2>&1 || status=$?
done_at=$(date +%s)
grep -E '\*\*\*|^[0-9]+% tests passed' "$dir/ctest.log" || true
# What each failed test printed (its first 60 lines), so that a failure on
# a machine whose build tree is gone can still be told apart.
awk '/Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)/ { shown = 60; print "--- " $0; next }
     /^ *[0-9]+\/[0-9]+ Test +#|^ +Start +[0-9]+:/ { shown = 0 }
     shown > 0 { print; shown-- }' "$dir/ctest.log"
passed=$(grep -c -E 'Test +#[0-9]+: .* +Passed ' "$dir/ctest.log" || true)
skipped=$(grep -c -E 'Test +#[0-9]+: .*\*\*\*Skipped' "$dir/ctest.log" || true)
failed=$(grep -c -E 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)|Test +#[0-9]+: .*(Not Run|SEGFAULT)' "$dir/ctest.log" || true)
echo "$arch: $passed passed, $skipped skipped, $failed failed;" \
  "tests $((done_at - built)) s, build and tests $((done_at - start)) s"
[ "$status" = 0 ] || echo "$arch: the whole output is in $dir/ctest.log" >&2
exit $status
