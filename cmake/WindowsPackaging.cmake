# The zip for Windows users: `cpack -G ZIP` in a Windows build folder gives
# zemk-r4b-update-<version>-win64.zip with one folder holding both programs
# (zemk-r4b-update.exe, zemk-r4b-update-cli.exe) and README-Windows.txt,
# exactly what `cmake --install` installs (app/windows). Nothing to install
# on the user's side: the box is a HID device, and the programs are linked
# statically (no runtime DLLs).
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

# The zip holds both programs and the README, nothing else.
add_test(NAME windows_zip
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DZIP=zemk-r4b-update-${PROJECT_VERSION}-win64.zip
                 -DTOP=zemk-r4b-update-${PROJECT_VERSION}-win64
                 -P ${CMAKE_CURRENT_LIST_DIR}/WindowsZipCheck.cmake)
