// What sysfs tells about the hidraw nodes present: for each
// <sysfs>/class/hidraw/hidrawN, the HID properties of its parent device
// (device/uevent) and its report lengths (device/report_descriptor). Opens no
// device node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The HID properties of a device's uevent file. The kernel writes one
// "KEY=value" line per property, in a fixed order (DRIVER when bound, then
// HID_ID, HID_NAME, HID_PHYS, HID_UNIQ, MODALIAS), and copies the box's own
// strings (name, serial number) into it unescaped: a serial number that holds
// a line feed spreads over two lines, and one that holds "\nHID_ID=..." reads
// like a line of the kernel. So a key counts only where the kernel writes it,
// after the keys before it, and only once; every other line belongs to the
// text before it. HID_ID comes before any text of the box and can never be
// forged by one.
struct HidUevent {
    std::optional<std::string> id;  // HID_ID; nothing when absent
    std::string name;               // HID_NAME
    std::string phys;               // HID_PHYS
    std::string uniq;               // HID_UNIQ
};
HidUevent ParseHidUevent(std::string_view text);

// The uevent's HID_ID value "BBBB:VVVVVVVV:PPPPPPPP" (hex) split into bus,
// vendor and product; nothing when malformed or wider than 16 bits.
struct HidIds {
    uint16_t busType = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};
std::optional<HidIds> ParseHidId(const std::string& value);

}  // namespace platform::hidraw
