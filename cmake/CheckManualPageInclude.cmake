# Script mode: cmake -DPROGRAM=... -DINCLUDE=... [-DDOCS=a.md.gz;b.md.gz] -P CheckManualPageInclude.cmake
# The manual page's include file (help2man) adds to --help, never against
# it: every option it names is one that PROGRAM --help names, and every
# document in DOCS (what the package ships under share/doc) is named in it.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${result}")
endif()
file(READ ${INCLUDE} text)
string(REPLACE [[\-]] "-" text "${text}")  # roff writes a hyphen as \-

string(REGEX MATCHALL "--[a-z][a-z-]*[a-z]" options "${text}")
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count EQUAL 0)
  message(FATAL_ERROR "${INCLUDE} names no option at all")
endif()
foreach(option IN LISTS options)
  string(REGEX MATCH "(^|[^a-z-])${option}([^a-z-]|$)" found "${help}")
  if(NOT found)
    message(FATAL_ERROR "${INCLUDE} names ${option}, which --help does not know")
  endif()
endforeach()

foreach(doc IN LISTS DOCS)
  string(FIND "${text}" "${doc}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INCLUDE} does not name ${doc}, which the package ships")
  endif()
endforeach()

foreach(section "NAME" "DESCRIPTION" "EXIT STATUS" "FILES" "EXAMPLES" "SEE ALSO")
  string(FIND "${text}" "[${section}]" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INCLUDE} lacks the section [${section}]")
  endif()
endforeach()
