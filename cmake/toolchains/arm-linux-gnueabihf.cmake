# Cross build for 32-bit ARM Linux with hardware floating point (Debian
# armhf: Raspberry Pi 2 and later with a 32-bit system).
#
#   cmake -S . -B build/armhf \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake \
#         -DGUMBIT_GTEST_SOURCE=/usr/src/googletest
#
# Needs the Debian packages g++-arm-linux-gnueabihf and libc6-dev-armhf-cross.
# The tests run the target's programs through qemu-arm (package qemu-user),
# so no binfmt registration is needed. scripts/test_cross.sh ARCH builds
# and runs the whole suite this way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(GUMBIT_TARGET_TRIPLET arm-linux-gnueabihf)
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
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${GUMBIT_TARGET_TRIPLET})

# The Debian architecture of the package (cpack -G DEB).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
