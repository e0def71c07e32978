# Script mode: cmake -DHELP2MAN=... -DPROGRAM=... -DVERSION=... -DINCLUDE=... -DOUTPUT=...
#                   -P WriteManualPage.cmake
# Writes the manual page of PROGRAM from its --help and the sections of the
# help2man include file INCLUDE (name, description, exit status, files,
# examples, see also), compressed the way Debian
# wants it (gzip -9n: no file name, no time stamp). The output's folder is
# made here: Ninja makes an output's folder before its command runs, the
# Makefile generators do not.
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION} --include=${INCLUDE} ${PROGRAM}
  COMMAND gzip -9n
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "help2man or gzip failed (${results}) on ${PROGRAM} --help")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
