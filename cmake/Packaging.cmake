# The Debian package of the tool: `cpack -G DEB` in a build folder.
#
# It holds exactly what `cmake --install` installs (each folder adds its own
# install() rules): the program zemk-r4b-update, its manual page (made from
# its --help), the udev rule of the box, the desktop entry, the icon, the
# documentation its manual page points to, and the copyright file and
# changelog Debian wants of every package. Its maintainer
# scripts re-apply the udev rules to the box's hidraw nodes after
# installation and removal. Run-time dependencies come from dpkg-shlibdeps
# (dpkg-dev), so a build with or without the Qt view names exactly the
# libraries it links.
#
# With the default USB IDs (the open registry's shared test IDs) the udev rule
# would give the user at the seat every hidraw device that uses them, and
# without ZEMK_IMAGE_DIR the program carries stand-in images: cpack refuses to
# build the package unless ZEMK_PACKAGE_WITH_TEST_IDS, or
# ZEMK_PACKAGE_WITH_STAND_IN_IMAGES, is on, and then warns
# (cmake/TestOnlyBuild.cmake, cmake/PackageCheck.cmake).
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/debian/PackageFiles.cmake)

# The documentation the manual page's SEE ALSO names, each installed as
# share/doc/zemk-r4b-update/<name>.gz: the READMEs as they stand in the tree,
# so that they cannot drift from a copy. One "source file|installed name" a
# line.
set(ZEMK_USER_DOCS
    "README.md|README.md"                     # overview, real boxes, the wire trace format
    "app/README.md|command-line.md"           # every mode, the --report format, --sim-fault in short
    "sim/README.md|simulated-box.md"          # the full fault and box option syntax
    "docs/linux-extras.md|linux-extras.md"    # installed files, trace and lock files, sleep
    "res/linux/README.md|udev-rule.md"        # access to the box
    "docs/report.schema.json|report.schema.json")  # the --report file's JSON Schema
set(ZEMK_USER_DOC_NAMES)
foreach(_zemk_doc IN LISTS ZEMK_USER_DOCS)
  string(REGEX REPLACE "^.*\\|" "" _zemk_doc_name "${_zemk_doc}")
  list(APPEND ZEMK_USER_DOC_NAMES ${_zemk_doc_name}.gz)
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ManualPage.cmake)

set(ZEMK_PACKAGE_MAINTAINER "ZEMK R4 B update maintainers <zemk-r4b-update@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(ZEMK_PACKAGE_COPYRIGHT "2026 ZEMK R4 B update maintainers"
    CACHE STRING "Copyright line of the package's copyright file (years and holder)")
set(ZEMK_PACKAGE_LICENSE "unspecified"
    CACHE STRING "Short licence name in the package's copyright file")
set(ZEMK_PACKAGE_LICENSE_FILE "${CMAKE_CURRENT_LIST_DIR}/debian/license-unspecified.txt"
    CACHE FILEPATH "Text of that licence for the package's copyright file")

set(ZEMK_PACKAGE_TEST_IDS ${ZEMK_TEST_IDS})  # TestOnlyBuild.cmake
zemk_rule_hex("${ZEMK_VENDOR_ID}" _zemk_vendor_hex _zemk_vendor_upper)
zemk_rule_hex("${ZEMK_TARGET_PRODUCT_ID}" _zemk_product_hex _zemk_product_upper)
set(ZEMK_PACKAGE_IDS "${_zemk_vendor_hex}:${_zemk_product_hex}")
if(ZEMK_PACKAGE_TEST_IDS AND ZEMK_PACKAGE_WITH_TEST_IDS)
  message(WARNING "The Debian package is built for the shared test IDs ${ZEMK_PACKAGE_IDS}: its udev rule "
                  "gives the user at the seat every hidraw device that uses them. For testing only.")
endif()
if(ZEMK_STAND_IN_IMAGES AND ZEMK_PACKAGE_WITH_STAND_IN_IMAGES)
  message(WARNING "The Debian package carries stand-in firmware images, not the box's firmware. For testing only.")
endif()

set(CPACK_PACKAGE_NAME "zemk-r4b-update")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "ZEMK")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the ZEMK R4 B USB box")
# Debian shows the description as it stands: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Brings a connected ZEMK R4 B up to the firmware release built into the tool:\n"
    "microcontroller loader and main program, FPGA configuration, SPIROM data and\n"
    "release number. An update dialog, or the terminal with --cli.")
if(ZEMK_PACKAGE_TEST_IDS)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\n\nThis build uses the shared USB test IDs ${ZEMK_PACKAGE_IDS}: its udev rule gives\n"
         "the user at the seat every hidraw device that uses them. For testing only.")
endif()
if(ZEMK_STAND_IN_IMAGES)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\n\nThis build carries stand-in firmware images made by the build, not the box's\n"
         "firmware. For testing only.")
endif()
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${ZEMK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEMK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zemk-r4b-update_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")

# Maintainer scripts that touch only the box's hidraw nodes.
zemk_write_maintainer_scripts(${CMAKE_CURRENT_LIST_DIR}/debian ${CMAKE_BINARY_DIR}/debian
                              "${ZEMK_VENDOR_ID}" "${ZEMK_TARGET_PRODUCT_ID}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian/postinst;${CMAKE_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# /usr/share/doc/zemk-r4b-update: the copyright file (machine-readable) and the
# changelog, compressed the way Debian wants (gzip -9n: no name, no time stamp).
# The package is native (its version has no Debian revision: the project
# makes it from its own sources), so its changelog is changelog.gz, not
# changelog.Debian.gz.
set(_zemk_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
file(READ "${ZEMK_PACKAGE_LICENSE_FILE}" _zemk_license_text)
string(STRIP "${_zemk_license_text}" _zemk_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" _zemk_license_text "${_zemk_license_text}")
string(REGEX REPLACE "\n" "\n " ZEMK_PACKAGE_LICENSE_TEXT " ${_zemk_license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)

set(_zemk_changelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zemk_changelog} ${ZEMK_PACKAGE_LICENSE_FILE})
file(STRINGS ${_zemk_changelog} _zemk_changelog_head LIMIT_COUNT 1)
if(NOT _zemk_changelog_head MATCHES "^${CPACK_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog does not start with an entry for version ${PROJECT_VERSION}")
endif()
execute_process(COMMAND gzip -9n -c ${_zemk_changelog} OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog.gz
                RESULT_VARIABLE _zemk_gzip_result)
if(NOT _zemk_gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip failed on cmake/debian/changelog: ${_zemk_gzip_result}")
endif()
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${_zemk_doc_dir})

# The documentation, compressed the same way (Debian compresses documents
# above 4 kB; these all are).
set(_zemk_doc_files)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
foreach(_zemk_doc IN LISTS ZEMK_USER_DOCS)
  string(REGEX REPLACE "\\|.*$" "" _zemk_doc_source "${_zemk_doc}")
  string(REGEX REPLACE "^.*\\|" "" _zemk_doc_name "${_zemk_doc}")
  set(_zemk_doc_source ${PROJECT_SOURCE_DIR}/${_zemk_doc_source})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zemk_doc_source})
  execute_process(COMMAND gzip -9n -c ${_zemk_doc_source} OUTPUT_FILE ${CMAKE_BINARY_DIR}/doc/${_zemk_doc_name}.gz
                  RESULT_VARIABLE _zemk_gzip_result)
  if(NOT _zemk_gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_zemk_doc_source}: ${_zemk_gzip_result}")
  endif()
  list(APPEND _zemk_doc_files ${CMAKE_BINARY_DIR}/doc/${_zemk_doc_name}.gz)
endforeach()
install(FILES ${_zemk_doc_files} DESTINATION ${_zemk_doc_dir})

# cpack itself checks the IDs and the images (CPACK_PROJECT_CONFIG_FILE, set
# by TestOnlyBuild.cmake), so that a package is never built for the shared
# test IDs or with stand-in images by accident.

set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# What building the package and installing do with these IDs and images, and
# the maintainer scripts in the package. Packages are made from plain builds,
# so sanitizer builds leave it out.
if(NOT ZEMK_SANITIZE)
  add_test(NAME debian_package
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/debian/tests/package-test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/debian/package-test "${ZEMK_PACKAGE_IDS}" ${ZEMK_PACKAGE_TEST_IDS}
                   ${ZEMK_STAND_IN_IMAGES})
endif()
