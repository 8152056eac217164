# Installation and the Debian package of the native tools: one place for every rule, so the
# tools' own build files say nothing about where they end up.
#
#   cmake --install build/native --prefix /usr/local     bin/zarnsd, bin/kobhost, their manual
#                                                        pages and the docs
#   cmake --build --preset native --target package       build/native/zarnsd_<version>_<arch>.deb
#
# The 32-bit Windows build ships the DLL on its own and installs nothing.
if(CMAKE_CROSSCOMPILING OR NOT TARGET zarnsd OR NOT TARGET kobhost)
  return()
endif()

include(GNUInstallDirs)

set(zarn_package_name zarnsd)
# Debian keeps a package's documents under its own name, not the project's.
set(zarn_package_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${zarn_package_name})

install(TARGETS zarnsd kobhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where the build puts each tool, for the package check to compare the installed ones with.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/built-tools.txt
     CONTENT "zarnsd $<TARGET_FILE:zarnsd>\nkobhost $<TARGET_FILE:kobhost>\n")
# README and docs/ keep their relative places, so the links between them still resolve.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${zarn_package_docdir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${zarn_package_docdir}/docs
        PATTERN man EXCLUDE)

# Manual pages carry the project's version and are installed compressed, as man expects them
# on Debian (gzip -n: no name or time in the file, so a rebuild gives the same bytes).
set(zarn_man_pages)
foreach(page zarnsd.1 kobhost.1)
  set(page_source ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${page_source} @ONLY)
  add_custom_command(OUTPUT ${page_source}.gz
                     COMMAND gzip -9 -n -c ${page_source} > ${page_source}.gz
                     DEPENDS ${page_source} VERBATIM)
  list(APPEND zarn_man_pages ${page_source}.gz)
endforeach()
add_custom_target(zarn_man_pages ALL DEPENDS ${zarn_man_pages})
install(FILES ${zarn_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ZARN_PACKAGE_MAINTAINER "ZARN tools maintainers <maintainers@zarn.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${zarn_package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspect, check, export and archive ZARN SD recordings")
set(CPACK_PACKAGE_DESCRIPTION
    "zarnsd reads the recordings that ZARN-01, ZARN-02 and ZARN-03 field instruments write to
their SD cards: it shows their headers, checks that they import, exports them as CSV, float32
or miniSEED, plots them, scans whole cards for gaps, overlaps and duplicates, and archives
cards into miniSEED SDS day files with FDSN StationXML.

kobhost is the reference host of the import plug-in: it imports recordings through the same
core and writes what a host receives.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZARN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies are those of the built binaries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
