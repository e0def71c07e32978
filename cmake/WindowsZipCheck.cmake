# Builds the Windows zip with cpack and checks what it holds (ctest:
# windows_zip). -DBUILD_DIR, -DZIP (its file name), -DTOP (its one folder).
file(REMOVE ${BUILD_DIR}/${ZIP})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${BUILD_DIR}/${ZIP})
  message(FATAL_ERROR "cpack -G ZIP failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${BUILD_DIR}/${ZIP}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$|^$")
list(SORT entries)
set(expected ${TOP}/README-Windows.txt ${TOP}/zemk-r4b-update-cli.exe ${TOP}/zemk-r4b-update.exe)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds:\n  ${entries}\nexpected:\n  ${expected}")
endif()
message(STATUS "${ZIP}: ${entries}")
