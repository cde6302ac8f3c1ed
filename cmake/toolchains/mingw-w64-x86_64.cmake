# Cross build for 64-bit Windows with mingw-w64 (Debian package
# g++-mingw-w64-x86-64-posix: the compiler variant with POSIX threads, so
# std::thread and std::mutex work).
#
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# Programs built here run on Linux under wine (Debian package wine64), which
# CMake uses to run them: ctest, and the listing of the GoogleTest cases.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_gumbit_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_gumbit_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_gumbit_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_gumbit_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_gumbit_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained gumbit.exe: the C++ runtime and the thread library are
# linked in, so it needs no DLL beside it.
# No link time in the program's header: the same source gives the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

find_program(GUMBIT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT GUMBIT_WINE)
  find_program(GUMBIT_WINE NAMES wine64 wine)
endif()
if(GUMBIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GUMBIT_WINE})
endif()
