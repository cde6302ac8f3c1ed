# Cross build for 64-bit ARM Linux (Debian arm64: Raspberry Pi 3, 4 and 5
# with a 64-bit system).
#
#   cmake -S . -B build/arm64 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#         -DGUMBIT_GTEST_SOURCE=/usr/src/googletest
#
# Needs the Debian packages g++-aarch64-linux-gnu and libc6-dev-arm64-cross.
# The tests run the target's programs through qemu-aarch64 (package qemu-user),
# so no binfmt registration is needed. scripts/test_cross.sh ARCH builds
# and runs the whole suite this way.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GUMBIT_TARGET_TRIPLET aarch64-linux-gnu)
set(GUMBIT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
