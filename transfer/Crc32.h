// CRC-32, reflected, polynomial 0xEDB88320, table-driven. No inversion inside:
// callers start from 0xFFFFFFFF and use the complement of the result, which
// then is the standard CRC-32 (zlib, ISO-HDLC).
#pragma once

#include <array>
#include <cstdint>

namespace crc32_detail {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace crc32_detail

// The 256 entries, computed by the compiler: constant data that every thread
// may read at once (two boxes updated side by side), with nothing to build at
// run time and no flag to race on.
inline constexpr std::array<uint32_t, 256> kCrc32Table = crc32_detail::MakeTable();

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int32_t length);
