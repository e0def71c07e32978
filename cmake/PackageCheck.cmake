# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE, set by
# cmake/TestOnlyBuild.cmake): the Debian package or the Windows zip.
#
# A package for the open registry's shared test IDs would give every device
# that uses them to whoever installs it (on Linux its udev rule opens them to
# the user at the seat), and a package with stand-in images would carry
# generated images that look like firmware. cpack stops unless the build was
# configured with ZEMK_PACKAGE_WITH_TEST_IDS=ON, or ZEMK_PACKAGE_WITH_STAND_IN_IMAGES=ON,
# (or `cpack -D CPACK_ZEMK_PACKAGE_WITH_...=ON` says so for this run), and
# then says so loudly. It names every refusal at once, and what to pass.
set(_zemk_refusals "")
if(CPACK_ZEMK_PACKAGE_TEST_IDS)
  if(NOT CPACK_ZEMK_PACKAGE_WITH_TEST_IDS)
    string(CONCAT _zemk_refusal
           "Refusing to build a package for the shared USB test IDs ${CPACK_ZEMK_PACKAGE_IDS}: "
           "${CPACK_ZEMK_TEST_IDS_WOULD}. Configure with the box's own IDs (-DZEMK_VENDOR_ID=... "
           "-DZEMK_TARGET_PRODUCT_ID=...), or with -DZEMK_PACKAGE_WITH_TEST_IDS=ON for a package meant for testing.")
    list(APPEND _zemk_refusals "${_zemk_refusal}")
  else()
    message(WARNING "This package is built for the shared USB test IDs ${CPACK_ZEMK_PACKAGE_IDS}: "
                    "${CPACK_ZEMK_TEST_IDS_DOES}. For testing only.")
  endif()
endif()
if(CPACK_ZEMK_STAND_IN_IMAGES)
  if(NOT CPACK_ZEMK_PACKAGE_WITH_STAND_IN_IMAGES)
    string(CONCAT _zemk_refusal
           "Refusing to build a package with stand-in firmware images: ${CPACK_ZEMK_STAND_IN_IMAGES_ARE}. "
           "Configure with ${CPACK_ZEMK_IMAGE_DIR_HINT}, or with -DZEMK_PACKAGE_WITH_STAND_IN_IMAGES=ON for a "
           "package meant for testing.")
    list(APPEND _zemk_refusals "${_zemk_refusal}")
  else()
    message(WARNING "This package holds stand-in firmware images, not the box's firmware. For testing only.")
  endif()
endif()
if(_zemk_refusals)
  list(JOIN _zemk_refusals "\n\n" _zemk_refusal)
  message(FATAL_ERROR "${_zemk_refusal}")
endif()
# The install step that cpack runs next need not ask again (TestOnlyBuild.cmake).
set(ENV{ZEMK_PACKAGE_CHECKED_BY_CPACK} 1)
