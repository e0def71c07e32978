# The zip for Windows users: `cpack -G ZIP` in a Windows build folder gives
# zemk-r4b-update-<version>-win64.zip with one folder holding both programs
# (zemk-r4b-update.exe, zemk-r4b-update-cli.exe) and README-Windows.txt,
# exactly what `cmake --install` installs (app/windows). Nothing to install
# on the user's side: the box is a HID device, and the programs are linked
# statically (no runtime DLLs).
#
# cpack refuses a zip of a build for the shared test IDs or with stand-in
# images unless ZEMK_PACKAGE_WITH_TEST_IDS, or ZEMK_PACKAGE_WITH_STAND_IN_IMAGES,
# is on (cmake/TestOnlyBuild.cmake, cmake/PackageCheck.cmake).
set(CPACK_PACKAGE_NAME "zemk-r4b-update")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "ZEMK")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the ZEMK R4 B USB box")
set(CPACK_SYSTEM_NAME "win64")
set(CPACK_GENERATOR "ZIP")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The zip holds both programs and the README (its text the source's, with
# CR LF line ends), nothing else; a build for
# testing gets none without being allowed to.
if(ZEMK_TEST_IDS OR ZEMK_STAND_IN_IMAGES)
  set(_zemk_test_only 1)
else()
  set(_zemk_test_only 0)
endif()
add_test(NAME windows_zip
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DZIP=zemk-r4b-update-${PROJECT_VERSION}-win64.zip
                 -DTOP=zemk-r4b-update-${PROJECT_VERSION}-win64
                 -DTEST_ONLY=${_zemk_test_only}
                 -DREADME_SOURCE=${PROJECT_SOURCE_DIR}/res/windows/README-Windows.txt
                 -P ${CMAKE_CURRENT_LIST_DIR}/WindowsZipCheck.cmake)
