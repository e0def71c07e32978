# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE).
# A package for the open registry's shared test IDs would give the user at
# the seat every hidraw device that uses them, whoever made it: cpack stops
# unless the build was configured with ZEMK_PACKAGE_WITH_TEST_IDS=ON, and then
# says so loudly.
if(CPACK_ZEMK_PACKAGE_TEST_IDS)
  if(NOT CPACK_ZEMK_PACKAGE_WITH_TEST_IDS)
    message(FATAL_ERROR
            "Refusing to build a package for the shared USB test IDs ${CPACK_ZEMK_PACKAGE_IDS}: its udev rule "
            "would give the user at the seat every hidraw device that uses them. Configure with the box's own "
            "IDs (-DZEMK_VENDOR_ID=... -DZEMK_TARGET_PRODUCT_ID=...), or with -DZEMK_PACKAGE_WITH_TEST_IDS=ON "
            "for a package meant for testing.")
  endif()
  message(WARNING "This package is built for the shared USB test IDs ${CPACK_ZEMK_PACKAGE_IDS}: its udev rule "
                  "gives the user at the seat every hidraw device that uses them. For testing only.")
endif()
