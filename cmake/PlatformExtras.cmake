# Extras of the platform layer for Linux users and production lines:
#   platform/TraceFile         wire trace of every HID report (--trace FILE)
#   platform/DeviceLock        one instance per box (taken by CDevice::Open)
#   platform/SleepInhibitor    no suspend during an update pass (logind)
# The first two need only the C library and go into zemk_platform. The sleep
# inhibitor needs libsystemd, so it is a library of its own that only the
# application links: static test programs (the qemu stage) stay free of it.

target_sources(zemk_platform PRIVATE
  ${CMAKE_SOURCE_DIR}/platform/TraceFile.cpp
  ${CMAKE_SOURCE_DIR}/platform/${ZEMK_OS_DIR}/DeviceLock.cpp
)

find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEMK_LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

add_library(zemk_sleep_inhibitor STATIC ${CMAKE_SOURCE_DIR}/platform/${ZEMK_OS_DIR}/SleepInhibitor.cpp)
target_link_libraries(zemk_sleep_inhibitor PUBLIC zemk_options zemk_platform PRIVATE PkgConfig::ZEMK_LIBSYSTEMD)

add_executable(zemk_platform_extras_tests
  ${CMAKE_SOURCE_DIR}/platform/tests/TraceFileTest.cpp
  ${CMAKE_SOURCE_DIR}/platform/tests/DeviceLockTest.cpp
  ${CMAKE_SOURCE_DIR}/platform/tests/SleepInhibitorTest.cpp
)
target_link_libraries(zemk_platform_extras_tests PRIVATE
  zemk_options zemk_platform zemk_sleep_inhibitor PkgConfig::ZEMK_LIBSYSTEMD GTest::gtest_main GTest::gmock)
gtest_discover_tests(zemk_platform_extras_tests NO_PRETTY_VALUES)
