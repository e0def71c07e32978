# Extras of the platform layer for users and production lines:
#   platform/TraceFile         wire trace of every HID report (--trace FILE)
#   platform/DeviceLock        one instance per box (taken by CDevice::Open)
#   platform/SleepInhibitor    no sleep during an update pass
# The trace is shared code. The lock and the sleep inhibitor are the
# platform's (platform/<os>/PlatformExtras.cmake): the lock goes into
# zemk_platform, the sleep inhibitor is the library zemk_sleep_inhibitor that
# only the application links. Their tests go into zemk_platform_extras_tests.

target_sources(zemk_platform PRIVATE ${CMAKE_SOURCE_DIR}/platform/TraceFile.cpp ${CMAKE_SOURCE_DIR}/platform/DeviceLockKey.cpp)

add_executable(zemk_platform_extras_tests ${CMAKE_SOURCE_DIR}/platform/tests/TraceFileTest.cpp)
target_link_libraries(zemk_platform_extras_tests PRIVATE zemk_options zemk_platform GTest::gtest_main GTest::gmock)
gtest_discover_tests(zemk_platform_extras_tests NO_PRETTY_VALUES)

include(${CMAKE_SOURCE_DIR}/platform/${ZEMK_OS_DIR}/PlatformExtras.cmake)
