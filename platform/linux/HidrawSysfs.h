// What sysfs tells about the hidraw nodes present: for each
// <sysfs>/class/hidraw/hidrawN, the HID properties of its parent device
// (device/uevent) and its report lengths (device/report_descriptor). Opens no
// device node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/HidReportDescriptor.h"

namespace platform::hidraw {

struct HidrawNode {
    unsigned index = 0;    // N of hidrawN
    std::string name;      // "hidrawN", the node's name under /dev as well
    uint16_t busType = 0;  // BUS_USB (3), BUS_BLUETOOTH (5) ...
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string uniq;                      // HID_UNIQ: the serial number of USB devices (UTF-8); may be empty
    std::string hidName;                   // HID_NAME
    std::string phys;                      // HID_PHYS
    std::optional<ReportLengths> lengths;  // nothing when the descriptor is missing or malformed
};

// The hidraw nodes under `sysfsRoot` in the numeric order of N (hidraw2 before
// hidraw10). A node whose uevent lacks a well-formed HID_ID, or whose vendor
// or product ID does not fit 16 bits, is left out.
std::vector<HidrawNode> ScanHidrawNodes(const std::string& sysfsRoot);

// The uevent's HID_ID value "BBBB:VVVVVVVV:PPPPPPPP" (hex) split into bus,
// vendor and product; nothing when malformed or wider than 16 bits.
struct HidIds {
    uint16_t busType = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};
std::optional<HidIds> ParseHidId(const std::string& value);

}  // namespace platform::hidraw
