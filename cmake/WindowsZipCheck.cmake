# Builds the Windows zip with cpack and checks what it holds (ctest:
# windows_zip). -DBUILD_DIR, -DZIP (its file name), -DTOP (its one folder),
# -DTEST_ONLY (1: the build has the shared test IDs or stand-in images),
# -DREADME_SOURCE (README-Windows.txt in the tree, whose text the zip's copy
# must hold with CR LF line ends).
# The zips go to BUILD_DIR/zip-check, never where a user takes the zip from:
# cpack -D allows what a build for testing needs, for this check only.
set(check_dir ${BUILD_DIR}/zip-check)
file(REMOVE_RECURSE ${check_dir})

function(zip name allow output_var result_var)
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP -B ${check_dir}/${name}
                          -D CPACK_ZEMK_PACKAGE_WITH_TEST_IDS=${allow}
                          -D CPACK_ZEMK_PACKAGE_WITH_STAND_IN_IMAGES=${allow}
                  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${output_var} "${output}" PARENT_SCOPE)
  set(${result_var} "${result}" PARENT_SCOPE)
endfunction()

if(TEST_ONLY)
  zip(refused OFF output result)
  if(result EQUAL 0 OR EXISTS ${check_dir}/refused/${ZIP})
    message(FATAL_ERROR "cpack -G ZIP made a zip of a build for testing without being allowed to:\n${output}")
  endif()
  if(NOT output MATCHES "Refusing to build a package")
    message(FATAL_ERROR "cpack -G ZIP refused the zip without saying why:\n${output}")
  endif()
endif()

zip(built ON output result)
set(made ${check_dir}/built/${ZIP})
if(NOT result EQUAL 0 OR NOT EXISTS ${made})
  message(FATAL_ERROR "cpack -G ZIP failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${made}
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

# The README as the zip holds it: the source's text, every line ended by CR LF.
set(unpacked ${check_dir}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${made} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
# file(READ) as text drops CRs: the bytes are compared as hex, one "xx " a byte.
file(READ ${unpacked}/${TOP}/README-Windows.txt readme HEX)
file(READ ${README_SOURCE} source HEX)
string(REGEX REPLACE "(..)" "\\1 " readme "${readme}")
string(REGEX REPLACE "(..)" "\\1 " source "${source}")
string(REPLACE "0d 0a " "" bare "${readme}")
if(bare MATCHES "(^| )(0d|0a) " OR NOT readme MATCHES "0d 0a $")
  message(FATAL_ERROR "README-Windows.txt in ${ZIP} has a line that does not end in CR LF")
endif()
string(REPLACE "0d 0a " "0a " readme_as_lf "${readme}")
if(NOT readme_as_lf STREQUAL source)
  message(FATAL_ERROR "README-Windows.txt in ${ZIP} is not the text of ${README_SOURCE}")
endif()
message(STATUS "${ZIP}: ${entries}")
