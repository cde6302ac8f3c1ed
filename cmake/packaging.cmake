# Installation of the documentation and the Debian package.
#
# Included from the top CMakeLists.txt after project() and the install rule of
# the gumbit binary:
#
#   cmake --install build                 binary, man page, README, copyright
#   (cd build && cpack -G DEB)            gumbit_<version>_<arch>.deb
#
# <arch> is this machine's (dpkg --print-architecture) or, in a cross build,
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE from the toolchain file (arm64, armhf);
# scripts/packages.sh builds the ARM packages.
#
# The package installs under /usr: bin/gumbit, share/man/man1/gumbit.1.gz,
# share/doc/gumbit/README.md and share/doc/gumbit/copyright (the licence in
# Debian's machine-readable copyright format, made from LICENSE).

include(GNUInstallDirs)

set(GUMBIT_MAN_PAGE "${PROJECT_SOURCE_DIR}/docs/gumbit.1")
set(GUMBIT_README "${PROJECT_SOURCE_DIR}/README.md")

# The man page is compressed at configure time (gzip -n: no name or time
# stamp inside, so the package is the same on every build). Editing the page
# makes the next build re-run the configure step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GUMBIT_MAN_PAGE}")
find_program(GUMBIT_GZIP gzip)
set(GUMBIT_MAN_INSTALLED "${GUMBIT_MAN_PAGE}")
if(GUMBIT_GZIP)
  set(_gumbit_man_gz "${PROJECT_BINARY_DIR}/man/gumbit.1.gz")
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/man")
  execute_process(
    COMMAND "${GUMBIT_GZIP}" -9 -n -c "${GUMBIT_MAN_PAGE}"
    OUTPUT_FILE "${_gumbit_man_gz}"
    RESULT_VARIABLE _gumbit_gzip_result)
  if(_gumbit_gzip_result EQUAL 0)
    set(GUMBIT_MAN_INSTALLED "${_gumbit_man_gz}")
  else()
    message(WARNING "gzip failed on ${GUMBIT_MAN_PAGE}; the man page is installed uncompressed")
  endif()
endif()

install(FILES "${GUMBIT_MAN_INSTALLED}"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${GUMBIT_README}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The copyright file in Debian's machine-readable format (copyright-format
# 1.0): the header, one Files paragraph, and the licence text of LICENSE
# from its permission notice on, each line indented by one blank and each
# empty line written as " .".
set(GUMBIT_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GUMBIT_LICENSE}")
file(STRINGS "${GUMBIT_LICENSE}" _gumbit_license_lines)
set(_gumbit_license_text "")
set(_gumbit_in_notice FALSE)
foreach(_line IN LISTS _gumbit_license_lines)
  if(_line MATCHES "^Permission is hereby granted")
    set(_gumbit_in_notice TRUE)
  endif()
  if(_gumbit_in_notice)
    if(_line STREQUAL "")
      string(APPEND _gumbit_license_text " .
")
    else()
      string(APPEND _gumbit_license_text " ${_line}
")
    endif()
  endif()
endforeach()
set(GUMBIT_COPYRIGHT "${PROJECT_BINARY_DIR}/doc/copyright")
file(WRITE "${GUMBIT_COPYRIGHT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: gumbit

Files: *
Copyright: 2026 the gumbit developers
License: Expat

License: Expat
${_gumbit_license_text}")
install(FILES "${GUMBIT_COPYRIGHT}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# --- Debian package --------------------------------------------------------

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "gumbit")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "gumbit")
set(CPACK_PACKAGE_CONTACT "gumbit maintainers <gumbit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "removes messages that mention listed names from FidoNet *.MSG areas")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # gumbit_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_NAME "gumbit")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The long description; CPack puts the summary above it as the synopsis and
# indents the lines as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A cleaner for the sysop of a FidoNet bulletin board that keeps its mail as
one *.MSG file per message (FTS-0001). It reads the control file Gumbit.Ctl
of listed names and area directories, searches every new message of every
area for the listed names, reports each match, optionally logs it to
GumBit.Log and deletes it, and remembers per area the highest message
number in GumBit.Dat so that the next run looks only at new mail.")

# Library dependencies come from dpkg-shlibdeps when it is there (dpkg-dev);
# otherwise the fixed list of what a C++17 program on Debian links against.
#
# A cross build (cmake/toolchains/: arm64, armhf; the toolchain file names
# the package's architecture) cannot ask dpkg-shlibdeps, which knows only
# the libraries of this machine's own architecture. It links libstdc++ and
# libgcc into the program (GUMBIT_STATIC_CXX_RUNTIME), so the package needs
# the C library alone, in the version whose symbols the program uses:
# scripts/packages.sh checks the built program against this line.
set(GUMBIT_DEB_LIBC_VERSION "2.36" CACHE STRING
    "Least libc6 version a cross-built package depends on")
find_program(GUMBIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${GUMBIT_DEB_LIBC_VERSION})")
  if(NOT GUMBIT_STATIC_CXX_RUNTIME)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgcc-s1, libstdc++6")
  endif()
elseif(GUMBIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
