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
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(GUMBIT_TARGET_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${GUMBIT_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GUMBIT_TARGET_TRIPLET}-g++)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GUMBIT_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs (the tests, the test discovery) run under qemu-user with
# the target's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${GUMBIT_TARGET_TRIPLET})

# The Debian architecture of the package (cpack -G DEB).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
