# The lock is flock(2) and needs only the C library. The sleep inhibitor
# needs libsystemd, so it is a library of its own that only the application
# links: static test programs (the qemu stage) stay free of it.

target_sources(zemk_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DeviceLock.cpp)

find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEMK_LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

add_library(zemk_sleep_inhibitor STATIC ${CMAKE_CURRENT_LIST_DIR}/SleepInhibitor.cpp)
target_link_libraries(zemk_sleep_inhibitor PUBLIC zemk_options zemk_platform PRIVATE PkgConfig::ZEMK_LIBSYSTEMD)

target_sources(zemk_platform_extras_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tests/DeviceLockTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/SleepInhibitorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/TraceFileSafetyTest.cpp
)
target_link_libraries(zemk_platform_extras_tests PRIVATE zemk_sleep_inhibitor PkgConfig::ZEMK_LIBSYSTEMD)
