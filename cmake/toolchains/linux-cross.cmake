# What the Linux cross builds share; each toolchain file sets
# GUMBIT_TARGET_TRIPLET and GUMBIT_QEMU, then includes this.
set(CMAKE_SYSTEM_NAME Linux)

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
set(CMAKE_CROSSCOMPILING_EMULATOR ${GUMBIT_QEMU} -L /usr/${GUMBIT_TARGET_TRIPLET})

