# The per-box lock (a named mutex) goes into zemk_platform; the sleep
# inhibitor (a power request) is the library zemk_sleep_inhibitor that only
# the application links, as on Linux. Their tests go into
# zemk_platform_extras_tests.
set(ZEMK_WINDOWS_LOCK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DeviceLock.cpp
)
set(ZEMK_WINDOWS_SLEEP_INHIBITOR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SleepInhibitor.cpp
)
if(ZEMK_WINDOWS_LOCK_SOURCES)
  target_sources(zemk_platform PRIVATE ${ZEMK_WINDOWS_LOCK_SOURCES})
endif()
if(ZEMK_WINDOWS_SLEEP_INHIBITOR_SOURCES)
  add_library(zemk_sleep_inhibitor STATIC ${ZEMK_WINDOWS_SLEEP_INHIBITOR_SOURCES})
  target_link_libraries(zemk_sleep_inhibitor PUBLIC zemk_options zemk_platform)
  target_link_libraries(zemk_platform_extras_tests PRIVATE zemk_sleep_inhibitor)
endif()
target_sources(zemk_platform_extras_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tests/DeviceLockTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/SleepInhibitorTest.cpp
)
