# What makes a build one for testing only, and the refusals that keep such a
# build from reaching a machine by accident. Included by the top
# CMakeLists.txt before any folder adds its install rules.
#
# - The shared test IDs: the open USB ID registry's vendor 0x1209 with a
#   product ID below 0x0010 (the defaults are such IDs). Anyone may give them
#   to a device, so a udev rule for them opens other people's test devices to
#   the user at the seat, and the programs would take any such device for a
#   box.
# - Stand-in images: without ZEMK_IMAGE_DIR the build embeds images it
#   generates, with the real sizes, versions and load address. They pass the
#   image check and look real, but are no firmware; --version says
#   "stand-in images" (res/images/ImageOrigin.h).
#
# Refused, each with what to pass instead:
# - configuring other IDs (a build for real boxes) with stand-in images,
#   unless ZEMK_ALLOW_STAND_IN_IMAGES is on;
# - installing (cmake --install) or packaging (cpack: the Debian package, the
#   Windows zip) a build with the test IDs unless ZEMK_PACKAGE_WITH_TEST_IDS
#   is on, or with stand-in images unless ZEMK_PACKAGE_WITH_STAND_IN_IMAGES
#   is on. cpack decides in its own run (cmake/PackageCheck.cmake, so that
#   `cpack -D CPACK_ZEMK_...` can decide for one package) and then tells the
#   install step it runs that the package was checked; cmake --install is
#   refused by an install rule that runs before any file is installed.

option(ZEMK_ALLOW_STAND_IN_IMAGES
       "Let a build for other than the shared test IDs embed generated stand-in images (for testing)" OFF)
option(ZEMK_PACKAGE_WITH_TEST_IDS
       "Let cmake --install and cpack install or package a build for the shared USB test IDs (for testing)" OFF)
option(ZEMK_PACKAGE_WITH_STAND_IN_IMAGES
       "Let cmake --install and cpack install or package a build with stand-in images (for testing)" OFF)

# TRUE in `out` for the open USB ID registry's shared test IDs: vendor 0x1209
# with a product ID below 0x0010.
function(zemk_shared_test_ids vendor product out)
  math(EXPR vendor_number "${vendor}" OUTPUT_FORMAT DECIMAL)
  math(EXPR product_number "${product}" OUTPUT_FORMAT DECIMAL)
  if(vendor_number EQUAL 4617 AND product_number LESS 16)  # 0x1209, 0x0010
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# "0x1209" "0x1" -> "1209:0001", as the refusals name the IDs.
function(zemk_usb_ids_text vendor product out)
  set(text "")
  foreach(id IN ITEMS "${vendor}" "${product}")
    math(EXPR hex "${id}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0[xX]" "" hex "${hex}")
    string(TOLOWER "${hex}" hex)
    string(LENGTH "${hex}" length)
    while(length LESS 4)
      set(hex "0${hex}")
      string(LENGTH "${hex}" length)
    endwhile()
    list(APPEND text "${hex}")
  endforeach()
  list(JOIN text ":" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

zemk_shared_test_ids("${ZEMK_VENDOR_ID}" "${ZEMK_TARGET_PRODUCT_ID}" ZEMK_TEST_IDS)
zemk_usb_ids_text("${ZEMK_VENDOR_ID}" "${ZEMK_TARGET_PRODUCT_ID}" ZEMK_USB_IDS_TEXT)
if(ZEMK_IMAGE_DIR)
  set(ZEMK_STAND_IN_IMAGES FALSE)
else()
  set(ZEMK_STAND_IN_IMAGES TRUE)
endif()

# What the test IDs would do where this build is installed.
if(ZEMK_OS_DIR STREQUAL "linux")
  set(ZEMK_TEST_IDS_WOULD "its udev rule would give the user at the seat every hidraw device that uses them")
  set(ZEMK_TEST_IDS_DOES "its udev rule gives the user at the seat every hidraw device that uses them")
else()
  set(ZEMK_TEST_IDS_WOULD "its programs would take every device that uses them for a ZEMK R4 B and update it")
  set(ZEMK_TEST_IDS_DOES "its programs take every device that uses them for a ZEMK R4 B and update it")
endif()
set(ZEMK_STAND_IN_IMAGES_ARE
    "ZEMK_IMAGE_DIR is empty, so the build embeds images it generated, with the real sizes, versions and load "
    "address but not the box's firmware")
string(JOIN "" ZEMK_STAND_IN_IMAGES_ARE ${ZEMK_STAND_IN_IMAGES_ARE})
set(ZEMK_IMAGE_DIR_HINT "-DZEMK_IMAGE_DIR=<folder with firmware.bin, loader.bin, fpga.bin and spirom.bin>")

# --- configure: a build for real boxes carries real images ---
if(ZEMK_STAND_IN_IMAGES AND NOT ZEMK_TEST_IDS)
  if(NOT ZEMK_ALLOW_STAND_IN_IMAGES)
    message(FATAL_ERROR
            "Refusing to configure a build for the USB IDs ${ZEMK_USB_IDS_TEXT} with stand-in firmware images: "
            "${ZEMK_STAND_IN_IMAGES_ARE}, and a box with these IDs would be updated with them. Configure with "
            "${ZEMK_IMAGE_DIR_HINT}, or with -DZEMK_ALLOW_STAND_IN_IMAGES=ON for a build meant for testing.")
  endif()
  message(WARNING "This build for the USB IDs ${ZEMK_USB_IDS_TEXT} embeds stand-in firmware images "
                  "(ZEMK_ALLOW_STAND_IN_IMAGES): it would update a box with them. For testing only.")
endif()

# --- cmake --install ---
set(_zemk_install_refusals "")
if(ZEMK_TEST_IDS AND NOT ZEMK_PACKAGE_WITH_TEST_IDS)
  string(CONCAT _zemk_refusal
         "Refusing to install a build for the shared USB test IDs ${ZEMK_USB_IDS_TEXT}: ${ZEMK_TEST_IDS_WOULD}. "
         "Configure with the box's own IDs (-DZEMK_VENDOR_ID=... -DZEMK_TARGET_PRODUCT_ID=...), or with "
         "-DZEMK_PACKAGE_WITH_TEST_IDS=ON for an installation meant for testing.")
  list(APPEND _zemk_install_refusals "${_zemk_refusal}")
endif()
if(ZEMK_STAND_IN_IMAGES AND NOT ZEMK_PACKAGE_WITH_STAND_IN_IMAGES)
  string(CONCAT _zemk_refusal
         "Refusing to install a build with stand-in firmware images: ${ZEMK_STAND_IN_IMAGES_ARE}. Configure with "
         "${ZEMK_IMAGE_DIR_HINT}, or with -DZEMK_PACKAGE_WITH_STAND_IN_IMAGES=ON for an installation meant for "
         "testing.")
  list(APPEND _zemk_install_refusals "${_zemk_refusal}")
endif()
if(_zemk_install_refusals)
  list(JOIN _zemk_install_refusals "\n\n" _zemk_refusal)
  # Inside cpack's run the package check has decided already (perhaps told
  # otherwise with cpack -D); it says so in the environment of that run.
  install(CODE "if(NOT \"\$ENV{ZEMK_PACKAGE_CHECKED_BY_CPACK}\")
  message(FATAL_ERROR [==[${_zemk_refusal}]==])
endif()")
endif()

# --- cpack: read by cmake/PackageCheck.cmake ---
set(CPACK_ZEMK_PACKAGE_IDS "${ZEMK_USB_IDS_TEXT}")
set(CPACK_ZEMK_PACKAGE_TEST_IDS "${ZEMK_TEST_IDS}")
set(CPACK_ZEMK_PACKAGE_WITH_TEST_IDS "${ZEMK_PACKAGE_WITH_TEST_IDS}")
set(CPACK_ZEMK_TEST_IDS_WOULD "${ZEMK_TEST_IDS_WOULD}")
set(CPACK_ZEMK_TEST_IDS_DOES "${ZEMK_TEST_IDS_DOES}")
set(CPACK_ZEMK_STAND_IN_IMAGES "${ZEMK_STAND_IN_IMAGES}")
set(CPACK_ZEMK_PACKAGE_WITH_STAND_IN_IMAGES "${ZEMK_PACKAGE_WITH_STAND_IN_IMAGES}")
set(CPACK_ZEMK_STAND_IN_IMAGES_ARE "${ZEMK_STAND_IN_IMAGES_ARE}")
set(CPACK_ZEMK_IMAGE_DIR_HINT "${ZEMK_IMAGE_DIR_HINT}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageCheck.cmake)
