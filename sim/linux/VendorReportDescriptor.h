// The HID report descriptor of the box as the uhid transport presents it: one
// vendor-defined application collection with one unnumbered input report and
// one unnumbered output report of 127 data bytes each. Without report IDs the
// report lengths as HID hosts count them (report-ID byte included) are 128,
// the length of every report of the box's protocol.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::uhid {

constexpr size_t kReportDataBytes = 127;  // one report without its report-ID byte

// The same collection with reports of `dataBytes` data bytes each (input and
// output), for boxes that claim other lengths; 0: no report at all.
inline std::vector<uint8_t> VendorReportDescriptor(size_t dataBytes) {
    std::vector<uint8_t> d = {
        0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01,        // Usage (0x01)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8 bits)
    };
    if (dataBytes > 0) {
        const auto low = static_cast<uint8_t>(dataBytes & 0xFF);
        const auto high = static_cast<uint8_t>((dataBytes >> 8) & 0xFF);
        for (const uint8_t usage : {0x02, 0x03}) {
            d.insert(d.end(), {0x96, low, high});  // Report Count (dataBytes), two bytes
            d.insert(d.end(), {0x09, usage});      // Usage
            d.insert(d.end(), {static_cast<uint8_t>(usage == 0x02 ? 0x81 : 0x91), 0x02});  // Input / Output
        }
    }
    d.push_back(0xC0);  // End Collection
    return d;
}

inline std::vector<uint8_t> VendorReportDescriptor() {
    return {
        0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01,        // Usage (0x01)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8 bits)
        0x95, 0x7F,        //   Report Count (127)
        0x09, 0x02,        //   Usage (0x02)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x95, 0x7F,        //   Report Count (127)
        0x09, 0x03,        //   Usage (0x03)
        0x91, 0x02,        //   Output (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
}

}  // namespace sim::uhid
