# Tests of the Windows HID backend, run under wine (included by
# platform/windows/tests/CMakeLists.txt): the walk over the HID interfaces and
# the opens, against wine's two virtual HID devices; the overlapped handle, on
# a named pipe and on wine's virtual mouse; what each Windows error of an open
# means.
add_executable(zemk_windows_hid_tests
  ${CMAKE_CURRENT_LIST_DIR}/HidInterfaceWalkTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverlappedHidHandleTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetupApiHidBackendTest.cpp
)
target_link_libraries(zemk_windows_hid_tests PRIVATE zemk_core zemk_platform zemk_options GTest::gtest_main)
gtest_discover_tests(zemk_windows_hid_tests NO_PRETTY_VALUES)
