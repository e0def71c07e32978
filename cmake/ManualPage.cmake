# The manual page zemk-r4b-update(1), made at build time by help2man from the
# built program's --help, so that it always says what --help says, and from
# zemk-r4b-update.h2m: what --help leaves out (exit statuses in full, files,
# examples, where the rest is documented). A test holds that file to the
# options --help names. Without
# help2man the build goes on without a manual page (and the Debian package
# lacks it); scripts/install-deps.sh installs help2man. Sanitizer builds,
# never packaged or installed, make none.
find_program(ZEMK_HELP2MAN help2man)
if(NOT TARGET zemk-r4b-update OR CMAKE_CROSSCOMPILING OR ZEMK_SANITIZE)
  return()
endif()
if(NOT ZEMK_HELP2MAN)
  message(WARNING "help2man not found: no manual page is built or installed (the Debian package lacks it)")
  return()
endif()

set(ZEMK_MANUAL_PAGE ${CMAKE_BINARY_DIR}/man/zemk-r4b-update.1.gz)
set(_zemk_manual_include ${CMAKE_CURRENT_LIST_DIR}/zemk-r4b-update.h2m)
add_custom_command(
  OUTPUT ${ZEMK_MANUAL_PAGE}
  COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ZEMK_HELP2MAN} -DPROGRAM=$<TARGET_FILE:zemk-r4b-update>
          -DVERSION=${PROJECT_VERSION} -DINCLUDE=${_zemk_manual_include} -DOUTPUT=${ZEMK_MANUAL_PAGE}
          -P ${CMAKE_CURRENT_LIST_DIR}/WriteManualPage.cmake
  DEPENDS zemk-r4b-update ${CMAKE_CURRENT_LIST_DIR}/WriteManualPage.cmake ${_zemk_manual_include}
  COMMENT "Manual page zemk-r4b-update.1 from --help"
  VERBATIM)
add_custom_target(zemk_manual_page ALL DEPENDS ${ZEMK_MANUAL_PAGE})
install(FILES ${ZEMK_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The include file names no option that --help does not know, and every
# document the package ships (ZEMK_USER_DOC_NAMES, Packaging.cmake).
add_test(NAME manual_page_include
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zemk-r4b-update> -DINCLUDE=${_zemk_manual_include}
                 "-DDOCS=${ZEMK_USER_DOC_NAMES}" -P ${CMAKE_CURRENT_LIST_DIR}/CheckManualPageInclude.cmake)
