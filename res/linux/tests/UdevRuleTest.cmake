cmake_minimum_required(VERSION 3.25)
# The generated rule carries the IDs in the forms udev compares them in:
# lower-case 4-digit hex in ATTRS{...}, upper-case in the HID device name.
include(${SOURCE_DIR}/UdevRule.cmake)

function(expect_line file line)
  file(STRINGS "${file}" lines)
  list(FIND lines "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${file} lacks the line:\n${line}")
  endif()
endfunction()

set(rule ${WORK_DIR}/70-zemk-r4b.rules)
zemk_write_udev_rule(${SOURCE_DIR}/70-zemk-r4b.rules.in ${rule} "0xABCD" "0x00eF")
expect_line(${rule} [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="00ef", TAG+="uaccess", MODE="0660", GROUP="plugdev", ENV{ID_MM_DEVICE_IGNORE}="1"]])
expect_line(${rule} [[SUBSYSTEM=="hidraw", KERNELS=="*:ABCD:00EF.*", TAG+="uaccess", MODE="0660", GROUP="plugdev", ENV{ID_MM_DEVICE_IGNORE}="1"]])
expect_line(${rule} [[SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="abcd", ATTR{idProduct}=="00ef", ENV{ID_MM_DEVICE_IGNORE}="1"]])

# Decimal IDs and short hex are padded the same way.
zemk_write_udev_rule(${SOURCE_DIR}/70-zemk-r4b.rules.in ${rule} "4617" "0x1")
expect_line(${rule} [[SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="0001", TAG+="uaccess", MODE="0660", GROUP="plugdev", ENV{ID_MM_DEVICE_IGNORE}="1"]])

# No placeholder is left unfilled.
file(READ ${rule} text)
if(text MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "unfilled placeholder in ${rule}")
endif()

# Every hidraw line gives the node both ways: to the user at the seat
# (uaccess) and to the group plugdev, for a user over ssh. The USB device
# itself stays as udev makes it: the tool never opens it.
file(STRINGS ${rule} rule_lines REGEX "^SUBSYSTEM==")
set(hidraw_lines 0)
foreach(line IN LISTS rule_lines)
  if(line MATCHES [[^SUBSYSTEM=="hidraw"]])
    math(EXPR hidraw_lines "${hidraw_lines} + 1")
    foreach(part [[TAG+="uaccess"]] [[MODE="0660"]] [[GROUP="plugdev"]])
      string(FIND "${line}" "${part}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "the hidraw line lacks ${part}:\n${line}")
      endif()
    endforeach()
  elseif(line MATCHES "MODE=|GROUP=")
    message(FATAL_ERROR "a line that is not about the hidraw node sets its access:\n${line}")
  endif()
endforeach()
if(NOT hidraw_lines EQUAL 2)
  message(FATAL_ERROR "expected 2 hidraw lines, found ${hidraw_lines}")
endif()
