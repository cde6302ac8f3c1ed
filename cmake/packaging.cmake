# Installation of the documentation beside the program.
#
# Included from the top CMakeLists.txt after project() and the install rule of
# the gumbit binary:
#
#   cmake --install build        bin/gumbit, share/man/man1/gumbit.1.gz,
#                                share/doc/gumbit/README.md and
#                                share/doc/gumbit/copyright
#
# The copyright file is debian/copyright (the licence in Debian's
# machine-readable format). The Debian package is built from debian/ with
# debhelper (scripts/packages.sh), which configures with
# -DGUMBIT_INSTALL_DOCS=OFF and installs the manual page, the guide and the
# examples itself.

include(GNUInstallDirs)

option(GUMBIT_INSTALL_DOCS "Install the manual page, README.md and the copyright file" ON)
if(NOT GUMBIT_INSTALL_DOCS)
  return()
endif()

set(GUMBIT_MAN_PAGE "${PROJECT_SOURCE_DIR}/docs/gumbit.1")
set(GUMBIT_README "${PROJECT_SOURCE_DIR}/README.md")

# The man page is compressed at configure time (gzip -n: no name or time
# stamp inside, so the installed page is the same on every build). Editing the page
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
install(FILES "${PROJECT_SOURCE_DIR}/debian/copyright"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
