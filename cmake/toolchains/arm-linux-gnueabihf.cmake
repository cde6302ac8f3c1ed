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
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GUMBIT_TARGET_TRIPLET arm-linux-gnueabihf)
set(GUMBIT_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# GCC notes at every std::pair passed by value that its calling convention
# changed in GCC 7.1; the program is built with one compiler, so it does not
# matter here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
