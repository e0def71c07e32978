// Little-endian fields of the box's 128-byte reports, read and written the
// way the box's firmware sees them. Offsets past the report read as 0 and
// writes past it are dropped, so a box with shorter reports never overruns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline uint32_t GetU32(const uint8_t* bytes, size_t length, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (offset + i < length) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

inline void PutU32(std::vector<uint8_t>& report, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        if (offset + i < report.size()) report[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline void PutU8(std::vector<uint8_t>& report, size_t offset, uint8_t value) {
    if (offset < report.size()) report[offset] = value;
}

}  // namespace sim
