# The Debian package of the tool: `cpack -G DEB` in a build folder.
#
# It holds exactly what `cmake --install` installs (each folder adds its own
# install() rules): the program zemk-r4b-update, the udev rule of the box,
# the desktop entry and the icon. Its maintainer scripts reload the udev rules
# after installation and removal. Run-time dependencies come from
# dpkg-shlibdeps (dpkg-dev), so a build with or without the Qt view names
# exactly the libraries it links.

set(ZEMK_PACKAGE_MAINTAINER "ZEMK R4 B update maintainers <zemk-r4b-update@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME "zemk-r4b-update")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "ZEMK")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the ZEMK R4 B USB box")
set(CPACK_PACKAGE_DESCRIPTION
    "Brings a connected ZEMK R4 B up to the firmware release built into the tool: microcontroller, FPGA configuration, SPIROM data and release number.")
set(CPACK_PACKAGE_CONTACT "${ZEMK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEMK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zemk-r4b-update_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")

# Maintainer scripts; dpkg wants them executable.
foreach(script postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian/postinst;${CMAKE_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
