// The HID report descriptor parser of the hidraw backend: from the raw
// descriptor that the kernel exposes in sysfs it computes the input and output
// report lengths the way the Windows HID parser reports them in its
// capabilities, so that the device logic sees the same numbers on both
// platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::hidraw {

struct ReportLengths {
    // Bytes, report-ID byte included (it is counted for unnumbered reports
    // too): the longest report of the kind plus one. 0 when the interface has
    // no report of that kind.
    uint16_t input = 0;
    uint16_t output = 0;
    uint16_t feature = 0;
    // True when the input reports carry report IDs. hidraw delivers the ID
    // byte first for numbered reports and drops it for unnumbered ones.
    bool inputNumbered = false;
};

// Parses short items (main, global with push/pop, local) and skips long items
// (HID 1.11 §6.2.2.3). Returns nothing when the descriptor is malformed:
// empty, truncated item, pop without push, unbalanced collections, report ID
// 0, reports declared both with and without an ID, or a report longer than
// 65534 bytes.
std::optional<ReportLengths> ParseReportDescriptor(const uint8_t* data, size_t size);

}  // namespace platform::hidraw
