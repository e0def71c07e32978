// Little-endian u32 fields, as the box's reports and the firmware images hold
// them. A report buffer: byte 0 report ID, byte 1 command code, byte 2
// sequence number, payload from byte 3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace report {

inline void PutU32LE(uint8_t* buffer, size_t offset, uint32_t value) {
    buffer[offset] = static_cast<uint8_t>(value);
    buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
    buffer[offset + 2] = static_cast<uint8_t>(value >> 16);
    buffer[offset + 3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetU32LE(const uint8_t* buffer, size_t offset) {
    return static_cast<uint32_t>(buffer[offset]) | static_cast<uint32_t>(buffer[offset + 1]) << 8 |
           static_cast<uint32_t>(buffer[offset + 2]) << 16 | static_cast<uint32_t>(buffer[offset + 3]) << 24;
}

constexpr size_t kCodeByte = 1;
constexpr size_t kSeqByte = 2;
constexpr size_t kStatByte = 3;

}  // namespace report
